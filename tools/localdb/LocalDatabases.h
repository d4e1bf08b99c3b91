#pragma once

// Stand-ins for the five patent databases, so that a search can be tried
// without the network: plausible result lists and full-text pages on the
// paths the query builders produce, written the way those sites wrote them,
// so that the page reading rules find each patent's number and title.

#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace brevant::localdb {

// Adds the five databases' pages to server. base is the address the server
// is reached at ("http://127.0.0.2:8090"); the image links of the USPTO pages
// point under it.
void addRoutes(httplib::Server& server, const std::string& base);

// The settings that point the tool at a server reached at base, one
// NAME=value per entry.
std::vector<std::string> environmentFor(const std::string& base);

// One full-text page of each database, with the number and title the
// reading rules should find on it.
struct SamplePage
{
    int websiteId;
    std::string path; // with its query string
    std::string number;
    std::string title;
};
std::vector<SamplePage> samplePages();

} // namespace brevant::localdb
