// Any title, abstract and body must yield a well-formed request for every
// database, and the encoders must only ever emit their own alphabets; what
// the current profile does not refuse never leads with an exclusion.
#include "platform/text/TextCodec.h"
#include "search/CurrentQueryBuilders.h"
#include "search/FormFieldList.h"
#include "search/QueryBuilders.h"
#include "search/UrlEncode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool isAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Percent signs start escapes and nothing encodable is left raw.
void checkFormEncoded(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        check(b < 0x80 && b != ' ');
        if (b == '%') {
            check(i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]));
        }
    }
}

// Outside quoted terms every bracket is closed in order, and every quote is
// closed: a typed text can never break out of a site's term syntax.
void checkBalanced(std::string_view query, bool backslashEscapes)
{
    int depth = 0;
    bool inQuotes = false;
    for (size_t i = 0; i < query.size(); ++i) {
        const char c = query[i];
        if (inQuotes) {
            if (backslashEscapes && c == '\\' && i + 1 < query.size())
                ++i;
            else if (c == '"')
                inQuotes = false;
        } else if (c == '"') {
            inQuotes = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            check(--depth >= 0);
        }
    }
    check(depth == 0 && !inQuotes);
}

// The query with its quoted terms left out.
std::string outsideQuotes(std::string_view query, bool backslashEscapes)
{
    std::string out;
    bool inQuotes = false;
    for (size_t i = 0; i < query.size(); ++i) {
        const char c = query[i];
        if (inQuotes && backslashEscapes && c == '\\')
            ++i;
        else if (c == '"')
            inQuotes = !inQuotes;
        else if (!inQuotes)
            out.push_back(c);
    }
    return out;
}

// A query the current profile does not refuse never starts with NOT, in
// the whole or in a group, and never joins an exclusion with OR.
void checkNoLoneNot(std::string_view query, bool backslashEscapes)
{
    const std::string bare = outsideQuotes(query, backslashEscapes);
    check(bare.rfind("NOT ", 0) != 0);
    check(bare.find("(NOT ") == std::string::npos);
    check(bare.find(" OR NOT ") == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Layout: one byte of view, then title, abstract and body separated by NUL.
    if (size == 0)
        return 0;
    const int view = static_cast<int8_t>(data[0]) % 4;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        const auto nul = rest.find('\0');
        parts[i] = rest.substr(0, nul);
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    const brevant::SearchHosts hosts { "u.test", "a.test", "e.test", "w.test", "g.test" };
    for (int id = -1; id <= 5; ++id) {
        const brevant::SearchRequest r
            = brevant::buildSearchRequest(id, parts[0], parts[1], parts[2], view, hosts);
        if (id < 0 || id > 4) {
            check(r.url.empty() && r.method.empty());
            continue;
        }
        check(r.url.rfind("http://", 0) == 0);
        check(r.url == brevant::BuildSearchURL(id, parts[0], parts[1], parts[2], view, hosts));
        if (id == 2) {
            check(r.method == "POST");
            check(r.postBody.size() >= 2 && r.postBody.compare(r.postBody.size() - 2, 2, "\r\n") == 0);
            checkFormEncoded(std::string_view(r.postBody).substr(0, r.postBody.size() - 2));
        } else {
            check(r.method == "GET");
            checkFormEncoded(r.url);
        }
    }

    const brevant::SearchHosts current { "u.test", "a.test", "e.test", "w.test", "g.test", "p.test",
        "gp.test" };
    for (int id = 0; id <= 4; ++id) {
        const brevant::SearchRequest r = brevant::buildSearchRequest(
            id, parts[0], parts[1], parts[2], view, current, brevant::DatabaseProfile::Current);
        check(r.method == "GET" && r.url.rfind("https://", 0) == 0 && r.postBody.empty());
        checkFormEncoded(r.url);
    }
    // Espacenet and PATENTSCOPE read a backslash in quotes as an escape and
    // get their backslashes doubled; the others take it as a character.
    checkBalanced(brevant::ppubsQueryText(parts[0], parts[1], parts[2]), false);
    checkBalanced(brevant::espacenetCqlText(parts[0], parts[1], parts[2]), true);
    checkBalanced(brevant::patentscopeQueryText(parts[0], parts[1], parts[2]), true);
    checkBalanced(brevant::googlePatentsQueryText(parts[0], parts[1], parts[2]), false);
    // Google's wildcard-only words render as nothing, so only the other three
    // sites' texts are bound to keep a searched term first.
    if (brevant::currentQueryRefusal(parts[0], parts[1], parts[2]).empty()) {
        checkNoLoneNot(brevant::ppubsQueryText(parts[0], parts[1], parts[2]), false);
        checkNoLoneNot(brevant::espacenetCqlText(parts[0], parts[1], parts[2]), true);
        checkNoLoneNot(brevant::patentscopeQueryText(parts[0], parts[1], parts[2]), true);
    }

    const std::string all(reinterpret_cast<const char*>(data), size);
    constexpr auto keep = brevant::LoneSurrogate::Keep;
    const std::u16string units = brevant::utf8ToUtf16(all, keep);
    check(brevant::utf8ToUtf16(brevant::utf16ToUtf8(units, keep), keep) == units);
    const std::string encoded = brevant::URLEncode(std::u16string_view(units));
    check(encoded == brevant::URLEncode(std::string_view(all)));
    for (size_t i = 0; i < encoded.size();) {
        if (isAlnum(encoded[i])) {
            ++i;
            continue;
        }
        check(encoded[i] == '%');
        size_t digits = 0;
        ++i;
        while (i < encoded.size() && isHex(encoded[i]) && digits < 4) {
            ++i;
            ++digits;
        }
        check(digits >= 2);
    }
    check(encoded.size() >= units.size());
    check(brevant::FormFieldList::encode(all).size() >= all.size());
    return 0;
}
