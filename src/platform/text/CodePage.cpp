#include "platform/text/CodePage.h"

#include "platform/text/TextCodec.h"

#include <array>
#include <cstdint>

namespace brevant {

namespace {

// Characters of the bytes 0x80..0x9F; the undefined ones map to themselves.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

// The byte of `c` in Windows-1252, or '?' when it has none.
char ToWin1252(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

std::string Win1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        if (u < 0x80)
            out += b;
        else if (u < 0xA0)
            appendUtf8(out, kHighControls[u - 0x80]);
        else
            appendUtf8(out, u);
    }
    return out;
}

std::string Utf8ToWin1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        char32_t c = 0;
        const size_t length = decodeUtf8(utf8, at, c, LoneSurrogate::Replace);
        if (length == 0) {
            out += '?';
            ++at;
            continue;
        }
        out += ToWin1252(c);
        at += length;
    }
    return out;
}

} // namespace brevant
