// The filter texts of the report and search lists, and the LIKE they are
// matched with.

#include "reports/ListFilters.h"
#include "reports/LikeMatch.h"
#include "search/Databases.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace brevant {
namespace {

TEST(ListFilter, ReportFilterTexts)
{
    struct Case
    {
        const char* typed;
        std::optional<std::string> filter;
    };
    for (const Case& c : {
             Case { "q1", "ReportName LIKE '%q1%'" }, Case { "o'brien", "ReportName LIKE '%o''brien%'" },
             Case { "''", "ReportName LIKE '%''''%'" },
             Case { " q1 ", "ReportName LIKE '% q1 %'" }, // as typed, blanks kept
             Case { "", std::nullopt }, Case { "  \t", std::nullopt }, // blank: the filter in force stays
         })
        EXPECT_EQ(ReportFilter(c.typed), c.filter) << '"' << c.typed << '"';
}

TEST(ListFilter, SearchFilterTexts)
{
    const int google = websiteId(Website::GooglePatents);
    const int uspto = websiteId(Website::USPTO);
    struct Case
    {
        std::optional<int> website;
        const char* title;
        const char* abstract;
        const char* body;
        const char* filter;
    };
    for (const Case& c : {
             Case { google, "coil", "", "", "WebsiteID = 3 AND Title LIKE '%coil%'" },
             Case { uspto, "", "", "", "WebsiteID = 0" },
             Case { uspto, "a", "b's", "c",
                 "WebsiteID = 0 AND Title LIKE '%a%' AND Abstract LIKE '%b''s%' AND Body LIKE '%c%'" },
             Case { uspto, " ", "", " x", "WebsiteID = 0 AND Body LIKE '% x%'" },
             Case { std::nullopt, "coil", "", "", "Title LIKE '%coil%'" },
             Case { std::nullopt, "", "", "", "" },
         })
        EXPECT_EQ(SearchFilter(c.website, c.title, c.abstract, c.body), c.filter) << c.filter;
}

TEST(LikeMatch, WildcardsAndCodePageLetterCase)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        bool matches;
    };
    for (const Case& c : {
             Case { "%q1%", "Q1 patents", true },
             Case { "%q1%", "old q1", true },
             Case { "%q1%", "q2", false },
             Case { "%o'brien%", "Report O'Brien", true },
             Case { "q1", "q1", true },
             Case { "q1", "q1 ", false },
             Case { "q1%", "Q1x", true },
             Case { "%x", "abx", true },
             Case { "%x", "xab", false },
             Case { "a%b%c", "aXbYc", true },
             Case { "a%b%c", "acb", false },
             Case { "a%a", "a", false },
             Case { "%%", "", true },
             Case { "", "", true },
             Case { "", "a", false },
             Case { "%_%", "a", false }, // '_' is no wildcard
             Case { "%a_b%", "xa_by", true },
             Case { "%\xC3\xA4%", "\xC3\x84RGER", true }, // ä finds Ä
             Case { "%\xC3\x84%", "b\xC3\xA4r", true }, // Ä finds ä
             Case { "%\xC5\xA0koda%", "\xC5\xA1KODA", true }, // Š, š
             Case { "%\xC5\x92uvre%", "\xC5\x93UVRE", true }, // Œ, œ
             Case { "%\xC5\xBD%", "\xC5\xBE", true }, // Ž, ž
             Case { "%\xC5\xB8%", "\xC3\xBF", true }, // Ÿ, ÿ
             Case { "%\xC3\x9E%", "\xC3\xBE", true }, // Þ, þ
             Case { "%\xC3\x97%", "\xC3\xB7", false }, // × and ÷ are no letter pair
             Case { "%\xCE\xA9%", "\xCF\x89", false }, // Ω is outside the code page
             Case { "%\xC3\x9F%", "SS", false },
         })
        EXPECT_EQ(LikeMatches(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

TEST(LikeMatch, FoldsEveryCapitalOfTheCodePageOntoItsSmallLetter)
{
    // Every capital of Windows-1252 and its small letter, as code points.
    const char32_t pairs[][2] = { { 0x160, 0x161 }, { 0x152, 0x153 }, { 0x17D, 0x17E }, { 0x178, 0xFF } };
    for (const auto& p : pairs)
        EXPECT_EQ(FoldCodePageCase(p[0]), p[1]);
    for (char32_t c = 0xC0; c <= 0xDE; ++c)
        EXPECT_EQ(FoldCodePageCase(c), c == 0xD7 ? c : c + 0x20) << static_cast<unsigned>(c);
    for (char32_t c = U'A'; c <= U'Z'; ++c)
        EXPECT_EQ(FoldCodePageCase(c), c + 0x20);
    EXPECT_EQ(FoldCodePageCase(0xDF), 0xDFu);
    EXPECT_EQ(FoldCodePageCase(0xB5), 0xB5u);
}

// The obvious twin of the matcher: a table over every split of the text.
bool SlowLike(const std::u32string& pattern, const std::u32string& text)
{
    std::vector<std::vector<char>> m(pattern.size() + 1, std::vector<char>(text.size() + 1, 0));
    m[0][0] = 1;
    for (std::size_t i = 1; i <= pattern.size(); ++i) {
        const char32_t p = pattern[i - 1];
        for (std::size_t j = 0; j <= text.size(); ++j) {
            if (p == U'%')
                m[i][j] = m[i - 1][j] || (j > 0 && m[i][j - 1]);
            else
                m[i][j] = j > 0 && m[i - 1][j - 1] && FoldCodePageCase(p) == FoldCodePageCase(text[j - 1]);
        }
    }
    return m[pattern.size()][text.size()];
}

std::string Utf8(const std::u32string& s)
{
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TEST(LikeMatch, AgreesWithTheSlowMatcherOnRandomTexts)
{
    // Few letters, so that pieces repeat and overlap.
    const std::u32string letters = U"aAb\u00e4\u00c4\u0160\u0161_%";
    std::mt19937 random(12);
    const auto draw = [&](bool wildcards) {
        std::u32string s;
        const std::size_t n = random() % 9;
        for (std::size_t i = 0; i < n; ++i) {
            const char32_t c = letters[random() % letters.size()];
            s += (c == U'%' && !wildcards) ? U'a' : c;
        }
        return s;
    };
    int matched = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::u32string pattern = draw(true);
        const std::u32string text = draw(false);
        const bool expected = SlowLike(pattern, text);
        ASSERT_EQ(LikeMatches(Utf8(pattern), Utf8(text)), expected) << Utf8(pattern) << " / " << Utf8(text);
        matched += expected ? 1 : 0;
    }
    // Both answers came up often enough to mean something.
    EXPECT_GT(matched, 500);
    EXPECT_LT(matched, 19000);
}

} // namespace
} // namespace brevant
