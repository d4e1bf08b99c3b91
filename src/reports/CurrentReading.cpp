#include "reports/CurrentReading.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace brevant {
namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAlnum(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSpace(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// Position of `needle` (ASCII, letter case ignored) at or after `from`.
std::size_t findFolded(std::string_view text, std::string_view needle, std::size_t from = 0)
{
    if (needle.empty() || text.size() < needle.size())
        return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (lower(text[i]) != lower(needle[0]))
            continue;
        if (std::equal(needle.begin(), needle.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                [](char a, char b) { return lower(a) == lower(b); }))
            return i;
    }
    return std::string_view::npos;
}

bool equalsFolded(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

void appendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The character of a reference ("amp", "#233", "#xE9"), if it is one.
std::optional<std::uint32_t> referenceValue(std::string_view name)
{
    static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 6> named { { { "amp", '&' },
        { "lt", '<' }, { "gt", '>' }, { "quot", '"' }, { "apos", '\'' }, { "nbsp", ' ' } } };
    for (const auto& [n, value] : named)
        if (name == n)
            return value;
    if (name.size() < 2 || name[0] != '#')
        return std::nullopt;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 7)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        std::uint32_t d = 0;
        if (isDigit(c))
            d = static_cast<std::uint32_t>(c - '0');
        else if (hex && lower(c) >= 'a' && lower(c) <= 'f')
            d = static_cast<std::uint32_t>(lower(c) - 'a' + 10);
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + d;
    }
    return value;
}

// Character references decoded, white space runs made one space, trimmed.
std::string cleanText(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            const std::size_t semi = text.find(';', i + 1);
            if (semi != std::string_view::npos && semi - i <= 10) {
                if (const auto value = referenceValue(text.substr(i + 1, semi - i - 1))) {
                    appendUtf8(decoded, *value);
                    i = semi;
                    continue;
                }
            }
        }
        decoded.push_back(text[i]);
    }
    std::string out;
    bool space = false;
    for (const char c : decoded) {
        if (isSpace(c)) {
            space = !out.empty();
            continue;
        }
        if (space)
            out.push_back(' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

struct Attribute
{
    std::string_view name;
    std::string_view value;
};

// The attributes of the tag whose name ends at `at`; `end` is set past its ">".
std::vector<Attribute> attributes(std::string_view html, std::size_t at, std::size_t& end)
{
    std::vector<Attribute> list;
    std::size_t i = at;
    while (i < html.size()) {
        while (i < html.size() && (isSpace(html[i]) || html[i] == '/'))
            ++i;
        if (i >= html.size() || html[i] == '>')
            break;
        const std::size_t nameStart = i;
        while (i < html.size() && !isSpace(html[i]) && html[i] != '=' && html[i] != '>')
            ++i;
        Attribute a { html.substr(nameStart, i - nameStart), {} };
        while (i < html.size() && isSpace(html[i]))
            ++i;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && isSpace(html[i]))
                ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const char quote = html[i];
                const std::size_t close = html.find(quote, i + 1);
                const std::size_t stop = close == std::string_view::npos ? html.size() : close;
                a.value = html.substr(i + 1, stop - i - 1);
                i = stop == html.size() ? stop : stop + 1;
            } else {
                const std::size_t valueStart = i;
                while (i < html.size() && !isSpace(html[i]) && html[i] != '>')
                    ++i;
                a.value = html.substr(valueStart, i - valueStart);
            }
        }
        list.push_back(a);
    }
    end = i < html.size() ? i + 1 : html.size();
    return list;
}

// A publication number as the offices write it: two letters, then digits,
// then letters and digits (a kind code), e.g. US7654321B2, WO2009012345A1.
bool isPublicationNumber(std::string_view text)
{
    const auto letter = [](char c) { return isAlnum(c) && !isDigit(c); };
    return text.size() >= 3 && letter(text[0]) && letter(text[1]) && isDigit(text[2])
        && std::all_of(text.begin(), text.end(), isAlnum);
}

// Separators the offices put inside numbers ("US:7654321:B2",
// "WO/2009/012345", "EP 1 234 567 A1", "7,654,321") taken out, letters in
// capitals.
std::string compactNumber(std::string_view text)
{
    std::string out;
    for (const char c : text)
        if (isAlnum(c))
            out.push_back(upper(c));
    return out;
}

// The leading word of a text, without the brackets around it.
std::string_view leadingWord(std::string_view text)
{
    const std::size_t end = std::min(text.find(' '), text.size());
    std::string_view word = text.substr(0, end);
    if (!word.empty() && (word.front() == '(' || word.front() == '['))
        word.remove_prefix(1);
    while (!word.empty()
        && (word.back() == ')' || word.back() == ']' || word.back() == ':' || word.back() == ','))
        word.remove_suffix(1);
    return word;
}

// What follows a run of characters in the address, as long as it is letters
// and digits.
std::string addressRun(std::string_view address, std::string_view marker)
{
    const std::size_t at = findFolded(address, marker);
    if (at == std::string_view::npos)
        return {};
    std::size_t i = at + marker.size();
    const std::size_t start = i;
    while (i < address.size() && isAlnum(address[i]))
        ++i;
    return std::string(address.substr(start, i - start));
}

// The letters before the digits of a USPTO number that is not a utility
// patent's: plant (PP), reissue (RE), design (D), defensive publication (T),
// statutory invention registration (H). Longer first.
constexpr std::array<std::string_view, 5> kUsptoPrefixes { "PP", "RE", "D", "T", "H" };

std::size_t digitsFrom(std::string_view text, std::size_t at)
{
    std::size_t end = at;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    return end - at;
}

// The USPTO number at `at` in the address: its letters, if any, and digits,
// the letters in capitals ("d475502" is "D475502").
std::string usptoNumberAt(std::string_view address, std::size_t at)
{
    for (const std::string_view prefix : kUsptoPrefixes) {
        if (at + prefix.size() < address.size() && equalsFolded(address.substr(at, prefix.size()), prefix)) {
            const std::size_t digits = digitsFrom(address, at + prefix.size());
            if (digits != 0)
                return std::string(prefix) + std::string(address.substr(at + prefix.size(), digits));
        }
    }
    return std::string(address.substr(at, digitsFrom(address, at)));
}

// The USPTO number after a marker in the address ("downloadPdf/D475502").
std::string usptoNumberAfter(std::string_view address, std::string_view marker)
{
    const std::size_t at = findFolded(address, marker);
    return at == std::string_view::npos ? std::string() : usptoNumberAt(address, at + marker.size());
}

// The USPTO number ending right before `suffix` in the address
// ("11235876.pn.", "(D475502).pn."). Letters count as the number's only
// when they are one of its prefixes and start a word.
std::string usptoNumberBefore(std::string_view address, std::string_view suffix)
{
    const std::size_t at = findFolded(address, suffix);
    if (at == std::string_view::npos)
        return {};
    // "(11235876).pn." brackets the number.
    const std::size_t end = at > 0 && address[at - 1] == ')' ? at - 1 : at;
    std::size_t start = end;
    while (start > 0 && isDigit(address[start - 1]))
        --start;
    if (start == end)
        return {};
    for (const std::string_view prefix : kUsptoPrefixes) {
        if (start < prefix.size())
            continue;
        const std::size_t letters = start - prefix.size();
        if (equalsFolded(address.substr(letters, prefix.size()), prefix)
            && (letters == 0 || !isAlnum(address[letters - 1])))
            return usptoNumberAt(address, letters);
    }
    return std::string(address.substr(start, end - start));
}

// Where a number may be read.
enum class From {
    Meta, // a meta element's content
    AddressRun, // the letters and digits after a marker in the address
    AddressUsptoNumber, // a USPTO number after a marker, with the US prefix
    AddressUsptoNumberBefore, // a USPTO number before a marker, with the US prefix
    TitleWord, // the leading word of the document title
};

struct NumberSource
{
    From from;
    std::string_view key; // meta name, or address marker
};

struct PageRule
{
    std::array<NumberSource, 4> numbers;
    std::array<std::string_view, 2> titleMetas;
    // The site's own name after the page's title in the document title.
    std::array<std::string_view, 3> titleSuffixes;
};

// Rows in website-id order, as the database table.
constexpr std::array<PageRule, kWebsiteCount> kRules { {
    // USPTO: Patent Public Search draws its documents by script; its address
    // names the document when it is a number search (q=11235876.pn.,
    // q=(D475502).pn.) or a document image (downloadPdf/RE38134).
    { { { { From::Meta, "citation_patent_number" }, { From::AddressUsptoNumber, "downloadPdf/" },
          { From::AddressUsptoNumberBefore, ".pn." }, { From::AddressUsptoNumber, "q=US-" } } },
        { { "citation_title", "DC.title" } },
        { { " | Patent Public Search", " - Patent Public Search", "" } } },
    // EspaceNet: a document's address ends in /publication/EP1234567A1.
    { { { { From::Meta, "citation_patent_publication_number" }, { From::AddressRun, "/publication/" },
          { From::TitleWord, "" }, { From::TitleWord, "" } } },
        { { "citation_title", "DC.title" } },
        { { " | Espacenet", " - Espacenet", " \xE2\x80\x93 Espacenet" } } },
    // WIPO: PATENTSCOPE writes the number first in the document title,
    // "(WO2009012345) TITLE" or "WO/2009/012345 TITLE"; the detail page's
    // address names it as docId.
    { { { { From::Meta, "citation_patent_publication_number" }, { From::TitleWord, "" },
          { From::AddressRun, "docId=WO" }, { From::TitleWord, "" } } },
        { { "citation_title", "DC.title" } }, { { " - PATENTSCOPE", " | PATENTSCOPE", "" } } },
    // Google Patents: meta elements "citation_patent_publication_number"
    // (US:7654321:B2) and "DC.title", a document title "US7654321B2 - Title
    // - Google Patents", and an address /patent/US7654321B2/en.
    { { { { From::Meta, "citation_patent_publication_number" }, { From::Meta, "citation_patent_number" },
          { From::AddressRun, "/patent/" }, { From::TitleWord, "" } } },
        { { "DC.title", "citation_title" } }, { { " - Google Patents", "", "" } } },
    // USPTO applications: as granted patents, on the same site.
    { { { { From::Meta, "citation_patent_number" }, { From::AddressUsptoNumber, "downloadPdf/" },
          { From::AddressUsptoNumberBefore, ".pn." }, { From::AddressUsptoNumber, "q=US-" } } },
        { { "citation_title", "DC.title" } },
        { { " | Patent Public Search", " - Patent Public Search", "" } } },
} };

std::string numberFrom(const NumberSource& source, std::string_view address, std::string_view html,
    const std::string& documentTitle)
{
    switch (source.from) {
    case From::Meta:
        return compactNumber(MetaContent(html, source.key));
    case From::AddressRun: {
        // "docId=WO" keeps its WO: the marker's last two letters are the
        // number's own.
        const bool keepsPrefix = source.key.size() > 2 && source.key.substr(source.key.size() - 2) == "WO";
        const std::string run = addressRun(address, source.key);
        const std::string number = keepsPrefix && !run.empty() ? "WO" + run : run;
        return isPublicationNumber(number) ? compactNumber(number) : std::string();
    }
    case From::AddressUsptoNumber: {
        const std::string number = usptoNumberAfter(address, source.key);
        return number.empty() ? std::string() : "US" + number;
    }
    case From::AddressUsptoNumberBefore: {
        const std::string number = usptoNumberBefore(address, source.key);
        return number.empty() ? std::string() : "US" + number;
    }
    case From::TitleWord: {
        const std::string_view word = leadingWord(documentTitle);
        const std::string number = compactNumber(word);
        // Only a word made of a number and its separators.
        const bool plain = std::all_of(
            word.begin(), word.end(), [](char c) { return isAlnum(c) || c == '/' || c == ':' || c == ','; });
        return plain && isPublicationNumber(number) ? number : std::string();
    }
    }
    return {};
}

// The document title without the site's name after it and without the
// number before it; nothing when the title does not name the number, since
// then it is not a document's page.
std::string titleFromDocumentTitle(std::string title, const std::string& number, const PageRule& rule)
{
    for (const std::string_view suffix : rule.titleSuffixes) {
        if (!suffix.empty() && title.size() >= suffix.size()
            && title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0) {
            title.resize(title.size() - suffix.size());
            break;
        }
    }
    const std::string_view word = leadingWord(title);
    if (number.empty() || word.empty() || compactNumber(word).empty())
        return {};
    const std::string compact = compactNumber(word);
    // The number may stand with or without its kind code.
    if (number.rfind(compact, 0) != 0 && compact.rfind(number, 0) != 0)
        return {};
    std::string_view rest = std::string_view(title).substr(std::min(title.find(' '), title.size()));
    while (!rest.empty() && (isSpace(rest.front()) || rest.front() == '-' || rest.front() == ':'))
        rest.remove_prefix(1);
    // An en or em dash after the number.
    for (const std::string_view dash : { std::string_view("\xE2\x80\x93"), std::string_view("\xE2\x80\x94") })
        if (rest.rfind(dash, 0) == 0)
            rest.remove_prefix(dash.size());
    return cleanText(rest);
}

} // namespace

std::string MetaContent(std::string_view html, std::string_view name)
{
    std::size_t at = 0;
    while ((at = findFolded(html, "<meta", at)) != std::string_view::npos) {
        std::size_t end = 0;
        const std::size_t after = at + 5;
        if (after < html.size() && !isSpace(html[after]) && html[after] != '/' && html[after] != '>') {
            at = after;
            continue;
        }
        const std::vector<Attribute> list = attributes(html, after, end);
        bool named = false;
        std::string_view content;
        bool hasContent = false;
        for (const Attribute& a : list) {
            if ((equalsFolded(a.name, "name") || equalsFolded(a.name, "property"))
                && equalsFolded(a.value, name))
                named = true;
            if (equalsFolded(a.name, "content")) {
                content = a.value;
                hasContent = true;
            }
        }
        if (named && hasContent)
            return cleanText(content);
        at = end;
    }
    return {};
}

std::string DocumentTitle(std::string_view html)
{
    std::size_t at = 0;
    while ((at = findFolded(html, "<title", at)) != std::string_view::npos) {
        const std::size_t after = at + 6;
        if (after < html.size() && (isSpace(html[after]) || html[after] == '>')) {
            const std::size_t open = html.find('>', after);
            if (open == std::string_view::npos)
                return {};
            const std::size_t close = findFolded(html, "</title", open + 1);
            return cleanText(html.substr(open + 1, close == std::string_view::npos ? 0 : close - open - 1));
        }
        at = after;
    }
    return {};
}

std::string PercentDecoded(std::string_view url)
{
    const auto hex = [](char c) -> int {
        if (isDigit(c))
            return c - '0';
        if (lower(c) >= 'a' && lower(c) <= 'f')
            return lower(c) - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() && hex(url[i + 1]) >= 0 && hex(url[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(url[i + 1]) * 16 + hex(url[i + 2])));
            i += 2;
        } else {
            out.push_back(url[i] == '+' ? ' ' : url[i]);
        }
    }
    return out;
}

PageIdentity ReadCurrentPage(Website website, std::string_view url, std::string_view html)
{
    const Database* row = databaseById(websiteId(website));
    if (!row)
        return {};
    const PageRule& rule = kRules[static_cast<std::size_t>(websiteId(website))];
    const std::string address = PercentDecoded(url);
    const std::string documentTitle = DocumentTitle(html);

    PageIdentity page;
    for (const NumberSource& source : rule.numbers) {
        page.number = numberFrom(source, address, html, documentTitle);
        if (!page.number.empty())
            break;
    }
    for (const std::string_view meta : rule.titleMetas) {
        page.title = MetaContent(html, meta);
        if (!page.title.empty())
            break;
    }
    if (page.title.empty())
        page.title = titleFromDocumentTitle(documentTitle, page.number, rule);
    if (page.number.size() >= 25)
        page.number = std::string(kNumberNotAvailable);
    return page;
}

} // namespace brevant
