#include "server/protocol/QueryText.h"

#include "platform/text/TextCodec.h"

#include <cstdint>
#include <utility>

namespace brevant::server {

namespace {

int hexValue(char c, bool upperOnly)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (!upperOnly && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A two-digit value the client can only have written as the start of a longer
// escape.
bool cannotStandAlone(unsigned v)
{
    bool alnum = (v >= '0' && v <= '9') || (v >= 'A' && v <= 'Z') || (v >= 'a' && v <= 'z');
    bool control = (v < 0x20 && v != '\t' && v != '\n' && v != '\r') || (v >= 0x7F && v <= 0x9F);
    return alnum || control;
}

// "%D83D%DE00": a high and a low surrogate, each as four upper-case digits.
// Latin-1 letters followed by hex-looking text rarely pair up like this, so
// the pair is taken as one character outside the basic plane.
std::optional<std::pair<char16_t, char16_t>> surrogatePair(std::string_view text, size_t i)
{
    if (i + 10 > text.size() || text[i + 5] != '%')
        return std::nullopt;
    unsigned hi = 0, lo = 0;
    for (size_t k = 0; k < 4; ++k) {
        int a = hexValue(text[i + 1 + k], true), b = hexValue(text[i + 6 + k], true);
        if (a < 0 || b < 0)
            return std::nullopt;
        hi = hi * 16 + static_cast<unsigned>(a);
        lo = lo * 16 + static_cast<unsigned>(b);
    }
    if (hi < 0xD800 || hi > 0xDBFF || lo < 0xDC00 || lo > 0xDFFF)
        return std::nullopt;
    return std::pair { static_cast<char16_t>(hi), static_cast<char16_t>(lo) };
}

} // namespace

std::optional<std::u16string> percentDecodeUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '%') {
            // Anything unescaped stands for itself; non-ASCII bytes are read
            // as UTF-8 where they form it.
            if (static_cast<unsigned char>(c) < 0x80) {
                out += static_cast<char16_t>(c);
                ++i;
            } else {
                // A byte that starts no valid sequence is read as Latin-1.
                char32_t v = 0;
                const size_t length = decodeUtf8(text, i, v, LoneSurrogate::Replace);
                if (length == 0)
                    v = static_cast<unsigned char>(text[i]);
                appendUtf16(out, v);
                i += length == 0 ? 1 : length;
            }
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        int h1 = hexValue(text[i + 1], false);
        int h2 = hexValue(text[i + 2], false);
        if (h1 < 0 || h2 < 0)
            return std::nullopt;
        unsigned v = static_cast<unsigned>(h1 * 16 + h2);
        size_t used = 3;
        if (auto pair = surrogatePair(text, i)) {
            out += pair->first;
            out += pair->second;
            i += 10;
            continue;
        }
        if (cannotStandAlone(v)) {
            int h3 = i + 3 < text.size() ? hexValue(text[i + 3], true) : -1;
            int h4 = i + 4 < text.size() ? hexValue(text[i + 4], true) : -1;
            if (h3 >= 0 && h4 >= 0) {
                v = v * 256 + static_cast<unsigned>(h3 * 16 + h4);
                used = 5;
            } else if (h3 >= 0) {
                v = v * 16 + static_cast<unsigned>(h3);
                used = 4;
            }
        }
        out += static_cast<char16_t>(v);
        i += used;
    }
    return out;
}

std::optional<std::string> decodeQueryText(std::string_view query)
{
    auto units = percentDecodeUtf16(query);
    if (!units)
        return std::nullopt;
    return utf16ToUtf8(*units, LoneSurrogate::Replace);
}

} // namespace brevant::server
