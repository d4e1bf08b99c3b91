#pragma once

// Reading the patent number and title from a loaded result page, by fixed
// text rules per database (website ids as for the query builders). The number
// of USPTO granted patents (0) and applications (4) and of WIPO (2) is read
// from the page HTML, that of EspaceNet (1) and Google Patents (3) from the
// page text; every title is read from the page HTML. An unknown id gives an
// empty text. Positions count UTF-16 code units, as the browser's strings do.
//
// Every rule is a handful of searches and one copy: linear in the page size.

#include <string>
#include <string_view>

namespace brevant {

std::u16string ExtractPatentNumber(std::u16string_view source, int websiteId);
// The WIPO title rule skips the number read from the same page before it.
std::u16string ExtractPatentTitle(std::u16string_view source, int websiteId, std::u16string_view wipoPatNo);

// The same rules for UTF-8 text.
std::string ExtractPatentNumber(std::string_view source, int websiteId);
std::string ExtractPatentTitle(std::string_view source, int websiteId, std::string_view wipoPatNo);

} // namespace brevant
