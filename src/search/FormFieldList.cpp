#include "search/FormFieldList.h"

#include "platform/text/Trim.h"

namespace brevant {
namespace {

bool isReserved(unsigned char b)
{
    switch (b) {
    case '+':
    case '&':
    case '*':
    case '%':
    case '<':
    case '>':
    case '"':
    case '#':
    case '{':
    case '}':
    case '|':
    case '\\':
    case '^':
    case '~':
    case '[':
    case ']':
    case '\'':
    case '?':
    case '!':
    case '=':
    case '/':
    case ':':
    case '$':
        return true;
    default:
        return false;
    }
}

void appendEncoded(std::string& out, std::string_view text, FormFieldList::Spaces spaces)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 || isReserved(b)) {
            out.push_back('%');
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 0xF]);
        } else if (b == ' ') {
            out += spaces == FormFieldList::Spaces::Plus ? "+" : "%20";
        } else {
            out.push_back(ch);
        }
    }
}

} // namespace

std::string FormFieldList::encode(std::string_view utf8, Spaces spaces)
{
    std::string out;
    out.reserve(utf8.size());
    appendEncoded(out, utf8, spaces);
    return out;
}

std::string FormFieldList::render(Spaces spaces) const
{
    std::string out;
    for (const auto& [name, value] : m_fields) {
        if (!out.empty())
            out.push_back('&');
        appendEncoded(out, name, spaces);
        out.push_back('=');
        appendEncoded(out, value, spaces);
    }
    size_t begin = 0;
    while (begin < out.size() && isTrimmable(static_cast<unsigned char>(out[begin])))
        ++begin;
    size_t end = out.size();
    while (end > begin && isTrimmable(static_cast<unsigned char>(out[end - 1])))
        --end;
    return out.substr(begin, end - begin);
}

} // namespace brevant
