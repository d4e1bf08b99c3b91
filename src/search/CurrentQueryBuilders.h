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

// Why a query cannot be sent to today's sites, or an empty text when it can:
// - it only excludes ("not diesel", or every filled field only excludes):
//   Espacenet's NOT is binary and cannot stand first, Patent Public Search
//   needs the first term to occur, PATENTSCOPE finds nothing for a lone
//   negation;
// - a group joins an exclusion with "or" ("a or not b"), which none of the
//   four sites' syntaxes means; the text names the group;
// - a group only excludes where it is not a whole field ("not (not a and
//   not b)"), a lone negation inside the query.
// The builders still build such a query; the search run and the command line
// ask this first and send nothing when it answers.
std::string currentQueryRefusal(std::string_view title, std::string_view abstract, std::string_view body);

// The refusal of a profile: the classic profile sends every query as typed.
std::string searchRefusal(
    DatabaseProfile profile, std::string_view title, std::string_view abstract, std::string_view body);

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
