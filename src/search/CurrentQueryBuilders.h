#pragma once

// The query builders of the current profile: one per database, each turning
// the form's query language (search/QueryLanguage.h) into the syntax that the
// database's search interface of today documents, and the address that runs
// it. Like the classic builders they are pure and never fail.
//
// Every address is https, but for a loopback host (localhost, 127.0.0.0/8,
// [::1]), which is reached over plain http: local stand-ins of the databases
// serve no TLS.

#include "search/QueryBuilders.h"

#include <string>
#include <string_view>

namespace brevant {

// The query texts alone, for tests and the command line.
std::string ppubsQueryText(std::string_view title, std::string_view abstract, std::string_view body);
std::string espacenetCqlText(std::string_view title, std::string_view abstract, std::string_view body);
std::string patentscopeQueryText(std::string_view title, std::string_view abstract, std::string_view body);
std::string googlePatentsQueryText(std::string_view title, std::string_view abstract, std::string_view body);

// "http://" for a loopback host[:port], else "https://".
std::string currentScheme(std::string_view host);

SearchRequest currentUsptoRequest(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts);
SearchRequest currentUsptoAppRequest(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts);
SearchRequest currentEspacenetRequest(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts);
SearchRequest currentWipoRequest(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts);
SearchRequest currentGooglePatentsRequest(
    std::string_view title, std::string_view abstract, std::string_view body, const SearchHosts& hosts);

} // namespace brevant
