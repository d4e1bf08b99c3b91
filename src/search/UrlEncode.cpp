#include "search/UrlEncode.h"

#include "platform/text/TextCodec.h"

namespace brevant {

std::string URLEncode(std::u16string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char16_t c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out += "%20";
        } else {
            out.push_back('%');
            if (c > 0xFFF)
                out.push_back(hex[(c >> 12) & 0xF]);
            if (c > 0xFF)
                out.push_back(hex[(c >> 8) & 0xF]);
            out.push_back(hex[(c >> 4) & 0xF]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

std::string URLEncode(std::string_view utf8)
{
    return URLEncode(utf8ToUtf16(utf8, LoneSurrogate::Keep));
}

} // namespace brevant
