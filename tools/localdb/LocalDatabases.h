#pragma once

// Stand-ins for the five patent databases, so that a search can be tried
// without the network: plausible result lists and full-text pages on the
// paths the query builders of both profiles produce, written the way those
// sites write them, so that the page reading rules find each patent's
// number and title. The two profiles' paths differ, so one server serves
// both.

#include <array>
#include <optional>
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

// Where each database is served, in website-id order (USPTO, EspaceNet,
// WIPO, Google Patents, USPTO applications): one base address each.
using DatabaseBases = std::array<std::string, 5>;

// The settings that point the tool at a server reached at base, one
// NAME=value per entry.
std::vector<std::string> environmentFor(const std::string& base);
// The same for databases served each from its own base. The current
// profile's Patent Public Search, which serves both USPTO databases, is the
// granted patents' base.
std::vector<std::string> environmentFor(const DatabaseBases& bases);

// The five loopback addresses that start at host (an IPv4 address such as
// 127.0.0.2) and count up its last number, each with port: the browser
// engine then sees five sites, as it does with the real databases. Nothing
// when host is no IPv4 loopback address or the count would leave 127.0.0.0/8.
std::optional<DatabaseBases> fiveAddresses(const std::string& host, int port);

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
// The same for the pages shaped like today's sites (the current profile),
// with what the current profile reads on them.
std::vector<SamplePage> currentSamplePages();

} // namespace brevant::localdb
