#pragma once
// Letter case of ASCII only: 'A'..'Z' fold to 'a'..'z', every other code
// (digits, punctuation, bytes of multi-byte UTF-8, non-ASCII UTF-16 units)
// stays as it is and matches only itself. For names and keywords of
// protocols, files and query languages, which are ASCII; never for user text
// in other scripts. Every function works on char and char16_t text alike.

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

namespace brevant {

template <class Char>
concept TextUnit = std::same_as<Char, char> || std::same_as<Char, char16_t>;

template <TextUnit Char> constexpr Char foldAsciiCase(Char c)
{
    return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <TextUnit Char> constexpr bool equalIgnoringAsciiCase(Char a, Char b)
{
    return foldAsciiCase(a) == foldAsciiCase(b);
}

template <TextUnit Char>
constexpr bool equalIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!equalIgnoringAsciiCase(a[i], b[i]))
            return false;
    }
    return true;
}

// A zero-terminated name (as XML parsers hand them out) against a name.
constexpr bool equalIgnoringAsciiCase(const char* zeroTerminated, std::string_view b)
{
    for (const char c : b) {
        const char d = *zeroTerminated++;
        if (d == '\0' || !equalIgnoringAsciiCase(c, d))
            return false;
    }
    return *zeroTerminated == '\0';
}

// Whether `pattern` stands in `text` at `at`.
template <TextUnit Char>
constexpr bool matchesIgnoringAsciiCase(
    std::basic_string_view<Char> text, std::size_t at, std::basic_string_view<Char> pattern)
{
    if (at > text.size() || text.size() - at < pattern.size())
        return false;
    return equalIgnoringAsciiCase(text.substr(at, pattern.size()), pattern);
}

// The first occurrence of `pattern` at or after `from`, or npos. An empty
// pattern is found at `from` (when `from` is within the text).
template <TextUnit Char>
constexpr std::size_t findIgnoringAsciiCase(
    std::basic_string_view<Char> text, std::basic_string_view<Char> pattern, std::size_t from = 0)
{
    for (std::size_t at = from; at <= text.size() && text.size() - at >= pattern.size(); ++at) {
        if (matchesIgnoringAsciiCase(text, at, pattern))
            return at;
    }
    return std::basic_string_view<Char>::npos;
}

// Replaces every occurrence of `pattern` by `replacement`, left to right in
// one pass; replaced text is not looked at again. An empty pattern replaces
// nothing.
template <TextUnit Char>
std::basic_string<Char> replaceIgnoringAsciiCase(std::basic_string_view<Char> text,
    std::basic_string_view<Char> pattern, std::basic_string_view<Char> replacement)
{
    std::basic_string<Char> out;
    out.reserve(text.size());
    if (pattern.empty()) {
        out.append(text);
        return out;
    }
    std::size_t copied = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (matchesIgnoringAsciiCase(text, at, pattern)) {
            out.append(text.substr(copied, at - copied));
            out.append(replacement);
            at += pattern.size();
            copied = at;
        } else {
            ++at;
        }
    }
    out.append(text.substr(copied));
    return out;
}

// Deletes every occurrence of `pattern`, left to right in one pass.
template <TextUnit Char>
std::basic_string<Char> removeIgnoringAsciiCase(
    std::basic_string_view<Char> text, std::basic_string_view<Char> pattern)
{
    return replaceIgnoringAsciiCase(text, pattern, std::basic_string_view<Char> {});
}

// The same for std::string and std::u16string arguments and literals, which
// do not deduce Char through std::basic_string_view by themselves.
inline bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return equalIgnoringAsciiCase<char>(a, b);
}
inline bool equalIgnoringAsciiCase(std::u16string_view a, std::u16string_view b)
{
    return equalIgnoringAsciiCase<char16_t>(a, b);
}
inline bool matchesIgnoringAsciiCase(std::string_view text, std::size_t at, std::string_view pattern)
{
    return matchesIgnoringAsciiCase<char>(text, at, pattern);
}
inline bool matchesIgnoringAsciiCase(std::u16string_view text, std::size_t at, std::u16string_view pattern)
{
    return matchesIgnoringAsciiCase<char16_t>(text, at, pattern);
}
inline std::size_t findIgnoringAsciiCase(
    std::string_view text, std::string_view pattern, std::size_t from = 0)
{
    return findIgnoringAsciiCase<char>(text, pattern, from);
}
inline std::size_t findIgnoringAsciiCase(
    std::u16string_view text, std::u16string_view pattern, std::size_t from = 0)
{
    return findIgnoringAsciiCase<char16_t>(text, pattern, from);
}
inline std::string replaceIgnoringAsciiCase(
    std::string_view text, std::string_view pattern, std::string_view replacement)
{
    return replaceIgnoringAsciiCase<char>(text, pattern, replacement);
}
inline std::u16string replaceIgnoringAsciiCase(
    std::u16string_view text, std::u16string_view pattern, std::u16string_view replacement)
{
    return replaceIgnoringAsciiCase<char16_t>(text, pattern, replacement);
}
inline std::string removeIgnoringAsciiCase(std::string_view text, std::string_view pattern)
{
    return removeIgnoringAsciiCase<char>(text, pattern);
}
inline std::u16string removeIgnoringAsciiCase(std::u16string_view text, std::u16string_view pattern)
{
    return removeIgnoringAsciiCase<char16_t>(text, pattern);
}

} // namespace brevant
