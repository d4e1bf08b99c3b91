#pragma once

// Reading the patent number and title from a loaded result page, by fixed
// text rules per database, named by its website id (search/Databases.h). The
// number of the two USPTO databases and of WIPO is read from the page HTML,
// that of EspaceNet and Google Patents from the page text; every title is
// read from the page HTML. An id outside the table gives an empty text. Positions count UTF-16 code units, as
// the browser's strings do.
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
