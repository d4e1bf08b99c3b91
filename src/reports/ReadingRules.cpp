#include "reports/ReadingRules.h"

#include "platform/text/AsciiCase.h"
#include "platform/text/TextCodec.h"
#include "platform/text/Trim.h"
#include "search/Databases.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace brevant {
namespace {

using Pos = std::int64_t;

// The scanned text: the page followed by CR LF, without copying the page.
class Scanned
{
public:
    explicit Scanned(std::u16string_view page)
        : m_page(page)
    { }

    Pos size() const { return static_cast<Pos>(m_page.size()) + 2; }

    // 1-based position of the first occurrence of `marker` at or after
    // `from`, or 0. Markers hold no CR or LF, so the page alone is searched.
    Pos find(std::u16string_view marker, Pos from = 1) const
    {
        const auto at = m_page.find(marker, static_cast<size_t>(std::max<Pos>(from, 1) - 1));
        return at == std::u16string_view::npos ? 0 : static_cast<Pos>(at) + 1;
    }

    // At most `count` characters from 1-based `start`; a start below 1 counts
    // as 1, a start past the end or a negative count gives an empty text.
    std::u16string sub(Pos start, Pos count) const
    {
        start = std::max<Pos>(start, 1);
        if (start > size() || count <= 0)
            return {};
        count = std::min(count, size() - start + 1);
        std::u16string out;
        out.reserve(static_cast<size_t>(count));
        const Pos pageSize = static_cast<Pos>(m_page.size());
        if (start <= pageSize) {
            const Pos fromPage = std::min(count, pageSize - start + 1);
            out.append(m_page.substr(static_cast<size_t>(start - 1), static_cast<size_t>(fromPage)));
        }
        static constexpr char16_t tail[] = u"\r\n";
        for (Pos p = std::max(start, pageSize + 1); p < start + count; ++p)
            out.push_back(tail[p - pageSize - 1]);
        return out;
    }

private:
    std::u16string_view m_page;
};

std::u16string trim(std::u16string_view s)
{
    while (!s.empty() && isTrimmable(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isTrimmable(s.back()))
        s.remove_suffix(1);
    return std::u16string(s);
}

// Keeps the text up to and including its first ")", or nothing.
std::u16string cutAfterClosingBracket(std::u16string_view t)
{
    const auto at = t.find(u')');
    return at == std::u16string_view::npos ? std::u16string() : std::u16string(t.substr(0, at + 1));
}

std::u16string numberOrNotAvailable(const std::u16string& n, std::u16string_view prefix)
{
    if (n.size() >= 25)
        return u"Not Available";
    return std::u16string(prefix) + n;
}

std::u16string usptoNumber(const Scanned& s, std::u16string_view heading)
{
    // From after "<TITLE>" to before "</TITLE>", wherever the element stands.
    const Pos b = s.find(u"<TITLE>");
    const Pos c = s.find(u"</TITLE>");
    std::u16string t = (b != 0 && c != 0) ? s.sub(b + 7, c - b - 7) : std::u16string();
    t = removeIgnoringAsciiCase(t, heading);
    t = removeIgnoringAsciiCase(t, u":");
    return numberOrNotAvailable(trim(t), u"US");
}

std::u16string espaceNetNumber(const Scanned& s)
{
    std::u16string t;
    const Pos date = s.find(u"Publication date:");
    if (const Pos p = s.find(u"Patent number:"); p != 0)
        t = s.sub(p + 14, date - p);
    else if (const Pos q = s.find(u"Publication number:"); q != 0)
        t = s.sub(q + 19, date - q);
    return numberOrNotAvailable(trim(cutAfterClosingBracket(t)), u"");
}

std::u16string wipoNumber(const Scanned& s)
{
    std::u16string t = s.sub(s.find(u"<TITLE>") + 7, s.find(u"</TITLE>") - 15);
    t = cutAfterClosingBracket(t);
    t = removeIgnoringAsciiCase(t, u"(");
    t = removeIgnoringAsciiCase(t, u")");
    return numberOrNotAvailable(trim(t), u"");
}

std::u16string googleNumber(const Scanned& s)
{
    const Pos p = s.find(u"Patent number:");
    const std::u16string t = s.sub(p + 14, s.find(u"Filing date:") - p - 14);
    return numberOrNotAvailable(trim(t), u"US");
}

std::u16string usptoTitle(const Scanned& s)
{
    const Pos b = s.find(u"<FONT size=+1>");
    const Pos close = s.find(u"</FONT>", b == 0 ? 1 : b);
    const Pos e = close == 0 ? 0 : close + 6;
    std::u16string t = s.sub(b + 14, e - b - 14);
    for (const std::u16string_view x : { u"<B>", u"</B>", u"<I>", u"</I>", u"</FONT" })
        t = removeIgnoringAsciiCase(t, x);
    return trim(t);
}

std::u16string espaceNetTitle(const Scanned& s)
{
    const Pos b = s.find(u"<H2 class=title>");
    const Pos c = s.find(u"</H2>");
    std::u16string t = s.sub(b + 16, c - b - 16);
    for (const std::u16string_view x : { u"<SPAN class=highlight>", u"</SPAN>", u"&nbsp;" })
        t = removeIgnoringAsciiCase(t, x);
    return trim(t);
}

std::u16string wipoTitle(const Scanned& s, std::u16string_view wipoPatNo)
{
    const Pos b = s.find(u"<TITLE>");
    const Pos c = s.find(u"</TITLE>");
    const Pos start = b + 7 + static_cast<Pos>(wipoPatNo.size()) + 2;
    return trim(s.sub(start, c - start));
}

std::u16string googleTitle(const Scanned& s)
{
    const Pos b = s.find(u"<TITLE>");
    const Pos c = s.find(u"</TITLE>");
    return trim(s.sub(b + 7, c - b - 29));
}

} // namespace

namespace {

struct RuleRow
{
    Website website;
    std::u16string (*number)(const Scanned& s);
    std::u16string (*title)(const Scanned& s, std::u16string_view wipoPatNo);
};

// Each database's rules, in the order of the database table.
constexpr std::array<RuleRow, kWebsiteCount> kRules { {
    { Website::USPTO, [](const Scanned& s) { return usptoNumber(s, u"United States Patent"); },
        [](const Scanned& s, std::u16string_view) { return usptoTitle(s); } },
    { Website::EspaceNet, [](const Scanned& s) { return espaceNetNumber(s); },
        [](const Scanned& s, std::u16string_view) { return espaceNetTitle(s); } },
    { Website::Wipo, [](const Scanned& s) { return wipoNumber(s); },
        [](const Scanned& s, std::u16string_view wipoPatNo) { return wipoTitle(s, wipoPatNo); } },
    { Website::GooglePatents, [](const Scanned& s) { return googleNumber(s); },
        [](const Scanned& s, std::u16string_view) { return googleTitle(s); } },
    { Website::USPTOApplications,
        [](const Scanned& s) { return usptoNumber(s, u"United States Patent Application"); },
        [](const Scanned& s, std::u16string_view) { return usptoTitle(s); } },
} };

constexpr bool rulesFollowTheTable()
{
    for (std::size_t i = 0; i < kRules.size(); ++i)
        if (kRules[i].website != kDatabases[i].website)
            return false;
    return true;
}
static_assert(rulesFollowTheTable());

const RuleRow* rulesOf(int websiteId)
{
    const Database* row = databaseById(websiteId);
    return row ? &kRules[static_cast<std::size_t>(brevant::websiteId(row->website))] : nullptr;
}

} // namespace

std::u16string ExtractPatentNumber(std::u16string_view source, int websiteId)
{
    const RuleRow* rules = rulesOf(websiteId);
    return rules ? rules->number(Scanned(source)) : std::u16string();
}

std::u16string ExtractPatentTitle(std::u16string_view source, int websiteId, std::u16string_view wipoPatNo)
{
    const RuleRow* rules = rulesOf(websiteId);
    return rules ? rules->title(Scanned(source), wipoPatNo) : std::u16string();
}

std::string ExtractPatentNumber(std::string_view source, int websiteId)
{
    return utf16ToUtf8(
        ExtractPatentNumber(std::u16string_view(utf8ToUtf16(source, LoneSurrogate::Keep)), websiteId),
        LoneSurrogate::Keep);
}

std::string ExtractPatentTitle(std::string_view source, int websiteId, std::string_view wipoPatNo)
{
    return utf16ToUtf8(ExtractPatentTitle(std::u16string_view(utf8ToUtf16(source, LoneSurrogate::Keep)),
                           websiteId, std::u16string_view(utf8ToUtf16(wipoPatNo, LoneSurrogate::Keep))),
        LoneSurrogate::Keep);
}

} // namespace brevant
