#include "service/ResponseRewrite.h"

#include "platform/text/AsciiCase.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>

namespace brevant {

namespace {

bool IsNameChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-'
        || u == '_' || u == ':' || u >= 0x80;
}

// The next '<' from `at`, or the end.
size_t NextTag(std::string_view text, size_t at)
{
    const void* hit = std::memchr(text.data() + at, '<', text.size() - at);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
}

struct Replacement
{
    std::string_view from; // starts with '<'
    std::string_view to;
    bool opensItem = false; // for the positions of the first and last list item
    bool closesItem = false;
};

struct ItemSpan
{
    std::optional<size_t> firstOpen; // where the first item's start tag begins
    std::optional<size_t> lastCloseEnd; // just behind the last item's end tag
};

// Replaces every occurrence of each pattern, letters compared without regard
// to case, in one left-to-right pass; the first listed pattern that matches at
// a position wins.
std::string ReplaceIgnoringCase(
    std::string_view text, std::initializer_list<Replacement> replacements, ItemSpan* span = nullptr)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t copied = 0;
    size_t at = 0;
    while (true) {
        at = NextTag(text, at);
        if (at == text.size())
            break;
        const Replacement* match = nullptr;
        for (const Replacement& r : replacements) {
            if (matchesIgnoringAsciiCase(text, at, r.from)) {
                match = &r;
                break;
            }
        }
        if (!match) {
            ++at;
            continue;
        }
        out.append(text.data() + copied, at - copied);
        if (span && match->opensItem && !span->firstOpen)
            span->firstOpen = out.size();
        out += match->to;
        if (span && match->closesItem)
            span->lastCloseEnd = out.size();
        at += match->from.size();
        copied = at;
    }
    out.append(text.data() + copied, text.size() - copied);
    return out;
}

// First occurrence of `pattern`. The texts are dense with '<', which makes a
// first-character scan slow; a skip table keeps the anchor searches cheap.
size_t Find(std::string_view text, std::string_view pattern)
{
    const auto hit = std::search(
        text.begin(), text.end(), std::boyer_moore_horspool_searcher(pattern.begin(), pattern.end()));
    return hit == text.end() ? std::string_view::npos : static_cast<size_t>(hit - text.begin());
}

bool Contains(std::string_view text, std::string_view tag)
{
    return Find(text, tag) != std::string_view::npos;
}

// Where to put a list's start or end tag: before or after the first
// occurrence of `tag`, provided the text contains `onlyIf` (the tag itself
// when empty).
struct Anchor
{
    std::string_view tag;
    bool after;
    std::string_view onlyIf = {};
};

std::optional<size_t> Locate(std::string_view text, std::initializer_list<Anchor> anchors)
{
    for (const Anchor& a : anchors) {
        if (!a.onlyIf.empty() && !Contains(text, a.onlyIf))
            continue;
        const size_t at = Find(text, a.tag);
        if (at != std::string_view::npos)
            return a.after ? at + a.tag.size() : at;
    }
    return std::nullopt;
}

void InsertPair(
    std::string& text, size_t openAt, std::string_view open, size_t closeAt, std::string_view close)
{
    // Insert the later one first so that the earlier position stays valid.
    if (closeAt >= openAt) {
        text.insert(closeAt, close);
        text.insert(openAt, open);
    } else {
        text.insert(openAt, open);
        text.insert(closeAt, close);
    }
}

} // namespace

std::string RewriteAnswer(std::string_view decoded)
{
    static constexpr std::string_view kPrefix = "<data PropFormat=\"node\">";
    static constexpr std::string_view kSuffix = "</data>";
    static constexpr std::string_view kOldName = "klevresponse";
    static constexpr std::string_view kNewName = "TKLEVResponse";
    std::string out;
    out.reserve(decoded.size() + decoded.size() / 16 + kPrefix.size() + kSuffix.size());
    out += kPrefix;
    size_t copied = 0;
    size_t at = 0;
    while (true) {
        at = NextTag(decoded, at);
        if (at == decoded.size())
            break;
        // The response element is renamed in its own tags only: values that
        // mention the word, and an element already named TKLEVResponse, stay.
        const size_t name = at + 1 + (at + 1 < decoded.size() && decoded[at + 1] == '/' ? 1 : 0);
        const char first = name < decoded.size() ? foldAsciiCase(decoded[name]) : '\0';
        if (first != 'k' && first != 'm') {
            ++at;
            continue;
        }
        if (matchesIgnoringAsciiCase(decoded, name, kOldName)
            && (name + kOldName.size() == decoded.size() || !IsNameChar(decoded[name + kOldName.size()]))) {
            out.append(decoded.data() + copied, name - copied);
            out += kNewName;
            at = copied = name + kOldName.size();
            continue;
        }
        std::string_view replacement;
        size_t length = 0;
        if (matchesIgnoringAsciiCase(decoded, at, "<message>")) {
            replacement = "<messagetext>";
            length = 9;
        } else if (matchesIgnoringAsciiCase(decoded, at, "</message>")) {
            replacement = "</messagetext>";
            length = 10;
        }
        if (length == 0) {
            ++at;
            continue;
        }
        out.append(decoded.data() + copied, at - copied);
        out += replacement;
        at = copied = at + length;
    }
    out.append(decoded.data() + copied, decoded.size() - copied);
    out += kSuffix;
    return out;
}

std::string RewriteSearchTimesAnswer(std::string_view input)
{
    ItemSpan span;
    std::string text = ReplaceIgnoringCase(
        input, { { "<searchtimes>", "<o>", true, false }, { "</searchtimes>", "</o>", false, true } }, &span);
    const size_t openAt = Find(text, "<o>");
    if (openAt == std::string::npos)
        return text; // no item: nothing to enclose
    const std::optional<size_t> closeAt = Locate(text, { { "<statuscd>", false } });
    InsertPair(text, openAt, "<searchtimes>", closeAt ? *closeAt : span.lastCloseEnd.value_or(text.size()),
        "</searchtimes>");
    return text;
}

std::string FlattenSearchList(std::string_view requestXml)
{
    const std::string withoutList
        = ReplaceIgnoringCase(requestXml, { { "<searchlist>", "" }, { "</searchlist>", "" } });
    return ReplaceIgnoringCase(withoutList, { { "<o>", "<searchlist>" }, { "</o>", "</searchlist>" } });
}

} // namespace brevant
