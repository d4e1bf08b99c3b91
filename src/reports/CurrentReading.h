#pragma once

// Reading the patent number and title of a page of today's search
// interfaces (the current database profile). Those pages are mostly drawn by
// scripts, so the rules read only what they expose in a stable form: the
// bibliographic meta elements (citation_*, DC.*), the document title, and
// the publication number in the page's address. Each database has a small
// table of sources, tried in order; what none of them yields stays empty.
//
// Pure text work over UTF-8, linear in the page size; never fails.

#include "search/Databases.h"

#include <string>
#include <string_view>

namespace brevant {

struct PageIdentity
{
    std::string number;
    std::string title;
    bool operator==(const PageIdentity&) const = default;
};

// A number that is 25 or more characters long is not a number of a page:
// it reads as this text, as the classic rules have it.
inline constexpr std::string_view kNumberNotAvailable = "Not Available";

// The number and title of a page at `url` whose markup is `html` (the root
// element's inner HTML; element names and quoting in any form).
PageIdentity ReadCurrentPage(Website website, std::string_view url, std::string_view html);

// The pieces, for tests: the content of the first meta element whose name
// (or property) is `name`, letter case ignored, character references
// decoded; the document title with references decoded and white space runs
// made single spaces; and an address with its %XX escapes decoded.
std::string MetaContent(std::string_view html, std::string_view name);
std::string DocumentTitle(std::string_view html);
std::string PercentDecoded(std::string_view url);

} // namespace brevant
