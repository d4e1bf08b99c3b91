// The filter texts of the report and search lists, and the LIKE they are
// matched with.

#include "reports/ListFilters.h"
#include "reports/LikeMatch.h"
#include "search/Databases.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace brevant
