#include "platform/text/AsciiCase.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace brevant;

namespace {

TEST(AsciiCase, FoldsOnlyAsciiCapitals)
{
    EXPECT_EQ(foldAsciiCase('A'), 'a');
    EXPECT_EQ(foldAsciiCase('Z'), 'z');
    for (const char c : { '@', '[', 'a', 'z', '0', ' ', '\xc3', '\x80' })
        EXPECT_EQ(foldAsciiCase(c), c) << int(c);
    EXPECT_EQ(foldAsciiCase(u'Q'), u'q');
    EXPECT_EQ(foldAsciiCase(u'\u00C9'), u'\u00C9'); // É stays: not ASCII
    EXPECT_EQ(foldAsciiCase(char16_t(0xD800)), char16_t(0xD800));
}

struct Equality
{
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const Equality& c) { return os << c.name; }
    std::string a, b;
    bool equal;
};

class EqualIgnoringAsciiCase : public testing::TestWithParam<Equality>
{
};

TEST_P(EqualIgnoringAsciiCase, ComparesEveryForm)
{
    const Equality& c = GetParam();
    EXPECT_EQ(equalIgnoringAsciiCase(c.a, c.b), c.equal);
    EXPECT_EQ(equalIgnoringAsciiCase(c.a.c_str(), c.b), c.equal); // a zero-terminated name
    std::u16string a16(c.a.begin(), c.a.end()), b16(c.b.begin(), c.b.end());
    EXPECT_EQ(equalIgnoringAsciiCase(a16, b16), c.equal);
}

INSTANTIATE_TEST_SUITE_P(AsciiCase, EqualIgnoringAsciiCase,
    testing::Values(Equality { "same", "statuscd", "statuscd", true },
        Equality { "other_case", "TKLEVResponse", "tklevresponse", true },
        Equality { "both_empty", "", "", true }, Equality { "prefix_only", "guid", "guids", false },
        Equality { "longer_first", "guids", "guid", false },
        Equality { "letters_apart_by_32_that_are_not_letters", "@[", "`{", false },
        Equality { "non_ascii_bytes_match_only_themselves", "caf\xc3\xa9", "CAF\xc3\x89", false },
        Equality { "non_ascii_bytes_equal", "caf\xc3\xa9", "CAF\xc3\xa9", true }),
    [](const testing::TestParamInfo<Equality>& info) { return info.param.name; });

TEST(AsciiCase, NonAsciiUnitsMatchOnlyThemselves)
{
    EXPECT_FALSE(equalIgnoringAsciiCase(u"\u00e9", u"\u00c9"));
    EXPECT_TRUE(equalIgnoringAsciiCase(
        std::u16string { u'A', char16_t(0xDC00) }, std::u16string { u'a', char16_t(0xDC00) }));
}

struct Finding
{
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const Finding& c) { return os << c.name; }
    std::string text, pattern;
    std::size_t from, at;
};

class FindIgnoringAsciiCase : public testing::TestWithParam<Finding>
{
};

TEST_P(FindIgnoringAsciiCase, FindsTheFirstAtOrAfterFrom)
{
    const Finding& c = GetParam();
    EXPECT_EQ(findIgnoringAsciiCase(c.text, c.pattern, c.from), c.at);
    std::u16string text16(c.text.begin(), c.text.end()), pattern16(c.pattern.begin(), c.pattern.end());
    EXPECT_EQ(findIgnoringAsciiCase(text16, pattern16, c.from), c.at);
}

constexpr std::size_t npos = std::string::npos;

INSTANTIATE_TEST_SUITE_P(AsciiCase, FindIgnoringAsciiCase,
    testing::Values(Finding { "at_the_start", "AND NOT x", "and not", 0, 0 },
        Finding { "in_the_middle", "pump Or valve", " or", 0, 4 },
        Finding { "after_from", "or x OR", "or", 1, 5 }, Finding { "absent", "pump", "valve", 0, npos },
        Finding { "pattern_longer_than_text", "or", "or not", 0, npos },
        Finding { "cut_at_the_end", "x an", "and", 0, npos },
        Finding { "empty_pattern_at_from", "abc", "", 2, 2 },
        Finding { "from_past_the_end", "abc", "a", 4, npos }),
    [](const testing::TestParamInfo<Finding>& info) { return info.param.name; });

struct Replacing
{
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const Replacing& c) { return os << c.name; }
    std::string text, pattern, replacement, result;
};

class ReplaceIgnoringAsciiCase : public testing::TestWithParam<Replacing>
{
};

TEST_P(ReplaceIgnoringAsciiCase, ReplacesLeftToRightInOnePass)
{
    const Replacing& c = GetParam();
    EXPECT_EQ(replaceIgnoringAsciiCase(c.text, c.pattern, c.replacement), c.result);
    const auto wide = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    EXPECT_EQ(replaceIgnoringAsciiCase(wide(c.text), wide(c.pattern), wide(c.replacement)), wide(c.result));
    if (c.replacement.empty()) {
        EXPECT_EQ(removeIgnoringAsciiCase(c.text, c.pattern), c.result);
        EXPECT_EQ(removeIgnoringAsciiCase(wide(c.text), wide(c.pattern)), wide(c.result));
    }
}

INSTANTIATE_TEST_SUITE_P(AsciiCase, ReplaceIgnoringAsciiCase,
    testing::Values(Replacing { "every_case", "a And b AND c and d", " and", " AND", "a AND b AND c AND d" },
        Replacing { "replacement_is_not_scanned_again", "aaa", "a", "aa", "aaaaaa" },
        Replacing { "overlapping_taken_left_first", "aaa", "aa", "b", "ba" },
        Replacing { "nothing_found", "pump", "valve", "x", "pump" },
        Replacing { "empty_pattern_changes_nothing", "pump", "", "x", "pump" },
        Replacing { "remove_a_heading", "US Patent: 7,000,001", "us patent", "", ": 7,000,001" },
        Replacing { "remove_every_bracket", "(12)(34)", "(", "", "12)34)" },
        Replacing { "remove_all", "ORor", "or", "", "" }),
    [](const testing::TestParamInfo<Replacing>& info) { return info.param.name; });

TEST(AsciiCase, MatchesAtAPosition)
{
    EXPECT_TRUE(matchesIgnoringAsciiCase("HTTP://host", 0, "http://"));
    EXPECT_TRUE(matchesIgnoringAsciiCase("<Message>", 0, "<message>"));
    EXPECT_FALSE(matchesIgnoringAsciiCase("<mess", 0, "<message>"));
    EXPECT_FALSE(matchesIgnoringAsciiCase("ab", 3, "")); // past the end
    EXPECT_TRUE(matchesIgnoringAsciiCase("ab", 2, ""));
}

} // namespace
