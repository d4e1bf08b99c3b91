#pragma once

// Translation of one query (title, abstract, body as typed) into the request
// each of the five patent databases understands. Pure string work: nothing
// here fails, every input yields a request.
// The hosts are always passed in: reading the configuration is the business
// of the form and the command line, not of this code.

#include "search/Databases.h"
#include "search/FormFieldList.h"

#include <string>
#include <string_view>

namespace brevant {

struct Config;

// host[:port] of each database, without scheme.
struct SearchHosts
{
    std::string uspto;
    std::string usptoApp;
    std::string espacenet;
    std::string wipo;
    std::string google;

    static SearchHosts fromConfig(const Config& config);
};

// A built request. GET requests carry everything in the URL; the WIPO search
// is a form POST whose body and extra header text a browser sends as they are.
struct SearchRequest
{
    std::string url; // empty for an unknown website id
    std::string method; // "GET" or "POST"; empty for an unknown website id
    FormFieldList fields; // the fields as built, in order
    std::string postBody; // POST only: the rendered fields followed by CR LF
    std::string headers; // POST only: the content-type header line with its CR LF
};

// The query texts before form encoding, exposed for the builders' callers
// and tests.
std::string usptoQueryText(std::string_view title, std::string_view abstract, std::string_view body);
std::string wipoTaggedText(std::string_view text, std::string_view prefix);
std::string wipoQueryText(std::string_view title, std::string_view abstract);
std::string googleQueryText(std::string_view title, std::string_view abstract, std::string_view body);

// The serialized view state the WIPO advanced-search form is posted with.
extern const char* const wipoViewState;
extern const char* const wipoContentTypeHeader;

// One database's builder, uniform over the five; googleView matters to
// Google Patents only.
using QueryBuilder = SearchRequest (*)(std::string_view title, std::string_view abstract,
    std::string_view body, int googleView, const SearchHosts& hosts);

// The builder of a database's row.
QueryBuilder queryBuilder(Website website);

// Dispatches by website id through queryBuilder; an empty request for an id
// outside the table.
SearchRequest buildSearchRequest(int websiteId, std::string_view title, std::string_view abstract,
    std::string_view body, int googleView, const SearchHosts& hosts);

std::string BuildUSPTOQuery(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts);
std::string BuildUSPTOAppQuery(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts);
std::string BuildEspaceNetQuery(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts);
// The URL alone; the fields, body and header are in buildSearchRequest's result.
std::string BuildWipoQuery(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts);
std::string BuildGooglePatentsQuery(std::string_view title, std::string_view abstract, std::string_view body,
    int googleView, const SearchHosts& hosts);

// Dispatches by website id; an empty string for an id outside the table.
std::string BuildSearchURL(int websiteId, std::string_view title, std::string_view abstract,
    std::string_view body, int googleView, const SearchHosts& hosts);

} // namespace brevant
