#include "server/protocol/TextCodec.h"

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

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads one UTF-8 sequence at text[i]; returns the code point and advances i,
// or returns nothing (and advances by one byte) for an invalid sequence.
std::optional<char32_t> readUtf8(std::string_view text, size_t& i)
{
    auto b0 = static_cast<unsigned char>(text[i]);
    int len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > text.size()) {
        ++i;
        return std::nullopt;
    }
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(text[i + k]);
        if ((b >> 6) != 2) {
            ++i;
            return std::nullopt;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return std::nullopt;
    }
    i += len;
    return cp;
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
                size_t at = i;
                auto cp = readUtf8(text, i);
                char32_t v = cp ? *cp : static_cast<unsigned char>(text[at]);
                if (v >= 0x10000) {
                    v -= 0x10000;
                    out += static_cast<char16_t>(0xD800 + (v >> 10));
                    out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
                } else {
                    out += static_cast<char16_t>(v);
                }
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

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        appendUtf8(out, u);
    }
    return out;
}

std::optional<std::string> decodeQueryText(std::string_view query)
{
    auto units = percentDecodeUtf16(query);
    if (!units)
        return std::nullopt;
    return utf16ToUtf8(*units);
}

} // namespace brevant::server
