#include "platform/text/TextCodec.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace brevant;

namespace {

const char16_t kHigh = 0xD83D; // first half of U+1F600
const char16_t kLow = 0xDE00; // second half

struct Case
{
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }
    std::u16string utf16;
    std::string keep; // UTF-8 with LoneSurrogate::Keep
    std::string replace; // UTF-8 with LoneSurrogate::Replace
};

class Utf16ToUtf8 : public testing::TestWithParam<Case>
{
};

TEST_P(Utf16ToUtf8, WritesEachPolicy)
{
    EXPECT_EQ(utf16ToUtf8(GetParam().utf16, LoneSurrogate::Keep), GetParam().keep);
    EXPECT_EQ(utf16ToUtf8(GetParam().utf16, LoneSurrogate::Replace), GetParam().replace);
}

// What Keep writes, it reads back unchanged; what Replace writes is valid
// UTF-8 and reads back as itself under either policy.
TEST_P(Utf16ToUtf8, ReadsBack)
{
    EXPECT_EQ(utf8ToUtf16(GetParam().keep, LoneSurrogate::Keep), GetParam().utf16);
    const std::u16string replaced = utf8ToUtf16(GetParam().replace, LoneSurrogate::Replace);
    EXPECT_EQ(utf8ToUtf16(GetParam().replace, LoneSurrogate::Keep), replaced);
    EXPECT_EQ(utf16ToUtf8(replaced, LoneSurrogate::Replace), GetParam().replace);
}

INSTANTIATE_TEST_SUITE_P(TextCodec, Utf16ToUtf8,
    testing::Values(Case { "empty", u"", "", "" }, Case { "ascii", u"pump", "pump", "pump" },
        Case { "two_and_three_bytes", u"caf\u00e9 \u2013", "caf\xc3\xa9 \xe2\x80\x93",
            "caf\xc3\xa9 \xe2\x80\x93" },
        Case { "pair_is_one_character", u"\U0001F600", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80" },
        Case { "lone_high_surrogate", { u'a', kHigh, u'b' },
            "a\xed\xa0\xbd"
            "b",
            "a\xef\xbf\xbd"
            "b" },
        Case { "lone_low_surrogate_at_the_end", { u'a', kLow }, "a\xed\xb8\x80", "a\xef\xbf\xbd" },
        Case { "halves_in_the_wrong_order", { kLow, kHigh }, "\xed\xb8\x80\xed\xa0\xbd",
            "\xef\xbf\xbd\xef\xbf\xbd" },
        Case { "highest_unit", u"\uFFFF", "\xef\xbf\xbf", "\xef\xbf\xbf" }),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

struct Bytes
{
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const Bytes& c) { return os << c.name; }
    std::string utf8;
    std::u16string keep;
    std::u16string replace;
};

class Utf8ToUtf16 : public testing::TestWithParam<Bytes>
{
};

// Every byte that starts no valid sequence becomes one U+FFFD.
TEST_P(Utf8ToUtf16, ReadsEachPolicy)
{
    EXPECT_EQ(utf8ToUtf16(GetParam().utf8, LoneSurrogate::Keep), GetParam().keep);
    EXPECT_EQ(utf8ToUtf16(GetParam().utf8, LoneSurrogate::Replace), GetParam().replace);
}

INSTANTIATE_TEST_SUITE_P(TextCodec, Utf8ToUtf16,
    testing::Values(Bytes { "stray_continuation",
                        "a\x80"
                        "b",
                        u"a\uFFFDb", u"a\uFFFDb" },
        Bytes { "cut_sequence", "\xc3", u"\uFFFD", u"\uFFFD" },
        Bytes { "overlong_slash", "\xc0\xaf", u"\uFFFD\uFFFD", u"\uFFFD\uFFFD" },
        Bytes { "overlong_three_bytes", "\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD", u"\uFFFD\uFFFD\uFFFD" },
        Bytes { "beyond_the_last_character", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD",
            u"\uFFFD\uFFFD\uFFFD\uFFFD" },
        Bytes { "encoded_surrogate", "\xed\xa0\xbd", { kHigh }, u"\uFFFD\uFFFD\uFFFD" },
        Bytes { "encoded_halves_make_a_pair", "\xed\xa0\xbd\xed\xb8\x80", { kHigh, kLow },
            u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD" },
        Bytes { "four_bytes", "\xf0\x9f\x98\x80", { kHigh, kLow }, { kHigh, kLow } }),
    [](const testing::TestParamInfo<Bytes>& info) { return info.param.name; });

TEST(TextCodec, DecodeReportsTheLengthOfOneSequence)
{
    char32_t c = 0;
    EXPECT_EQ(decodeUtf8("\xe2\x82\xac!", 0, c, LoneSurrogate::Replace), 3u);
    EXPECT_EQ(c, U'\u20AC');
    EXPECT_EQ(decodeUtf8("\xe2\x82\xac!", 3, c, LoneSurrogate::Replace), 1u);
    EXPECT_EQ(c, U'!');
    EXPECT_EQ(decodeUtf8("\xe2\x82", 0, c, LoneSurrogate::Keep), 0u);
}

} // namespace
