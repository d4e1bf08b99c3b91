#pragma once

// Conversions between the UTF-8 text of the interfaces and the UTF-16 code
// units that the query and page rules count in. Both directions accept any
// input: bytes that are not UTF-8 become U+FFFD, and a lone surrogate code
// unit survives a round trip (it is written as its three-byte form).

#include <string>
#include <string_view>

namespace brevant {

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// True for the characters a trim removes: every code of 32 or lower.
constexpr bool isTrimmable(char32_t c)
{
    return c <= 32;
}

} // namespace brevant
