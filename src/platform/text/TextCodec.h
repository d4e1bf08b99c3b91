#pragma once
// The one converter between UTF-8 (the text of every interface, file and
// record) and UTF-16 (the code units that the query and page rules count in).
//
// What becomes of a surrogate code unit without its partner (a "lone
// surrogate") is a choice every caller makes explicitly:
//  - LoneSurrogate::Keep writes such a unit as the three-byte sequence of its
//    value and reads that sequence back as the unit, so any UTF-16 text
//    survives a round trip through UTF-8. For text that goes back to UTF-16
//    (query building, page reading), where nothing may change on the way.
//  - LoneSurrogate::Replace writes U+FFFD instead and takes the three-byte
//    sequence for invalid UTF-8. For text that leaves for storage or another
//    program, which must be valid UTF-8.
// Bytes that form no valid sequence become U+FFFD, one for each byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace brevant {

enum class LoneSurrogate {
    Keep,
    Replace,
};

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Reads one UTF-8 sequence at `at` into `c` and returns its length, or 0 when
// the bytes there are not a valid, shortest-form sequence of a scalar value
// (or, with LoneSurrogate::Keep, of a surrogate).
std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& c, LoneSurrogate surrogates);

// Appends the UTF-8 sequence of `c` (a scalar value or a surrogate).
void appendUtf8(std::string& out, char32_t c);

// Appends `c` as one code unit or, above U+FFFF, as a surrogate pair.
void appendUtf16(std::u16string& out, char32_t c);

std::u16string utf8ToUtf16(std::string_view text, LoneSurrogate surrogates);
std::string utf16ToUtf8(std::u16string_view text, LoneSurrogate surrogates);

} // namespace brevant
