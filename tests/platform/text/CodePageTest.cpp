#include "platform/text/CodePage.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace brevant;

namespace {

TEST(CodePage, EveryByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToWin1252(Win1252ToUtf8(all)), all);
}

struct Conversion
{
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const Conversion& c) { return os << c.name; }
    std::string win1252;
    std::string utf8;
};

class BothWays : public testing::TestWithParam<Conversion>
{
};

TEST_P(BothWays, MapsCharacters)
{
    EXPECT_EQ(Win1252ToUtf8(GetParam().win1252), GetParam().utf8);
    EXPECT_EQ(Utf8ToWin1252(GetParam().utf8), GetParam().win1252);
}

INSTANTIATE_TEST_SUITE_P(CodePage, BothWays,
    testing::Values(Conversion { "ascii", "Hello <x>&", "Hello <x>&" },
        Conversion { "latin1_range",
            "Z\xf6"
            "e \xe9\xff\xa0",
            "Z\xc3\xb6"
            "e \xc3\xa9\xc3\xbf\xc2\xa0" },
        Conversion { "euro_quotes_dashes", "\x80\x93\x94\x96\x99",
            "\xe2\x82\xac\xe2\x80\x9c\xe2\x80\x9d\xe2\x80\x93\xe2\x84\xa2" },
        Conversion { "undefined_bytes_as_controls", "\x81\x8d\x8f\x90\x9d",
            "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d" },
        Conversion { "embedded_nul", std::string("a\0b", 3), std::string("a\0b", 3) }),
    [](const testing::TestParamInfo<Conversion>& info) { return info.param.name; });

struct Lossy
{
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const Lossy& c) { return os << c.name; }
    std::string utf8;
    std::string win1252;
};

class ToWin1252 : public testing::TestWithParam<Lossy>
{
};

TEST_P(ToWin1252, ReplacesWhatItCannotHold)
{
    EXPECT_EQ(Utf8ToWin1252(GetParam().utf8), GetParam().win1252);
}

INSTANTIATE_TEST_SUITE_P(CodePage, ToWin1252,
    testing::Values(Lossy { "cjk",
                        "a\xe4\xb8\xad"
                        "b",
                        "a?b" },
        Lossy { "emoji", "\xf0\x9f\x98\x80", "?" },
        Lossy { "c1_control_that_1252_redefines", "\xc2\x80", "?" },
        Lossy { "lone_continuation_bytes",
            "a\x80\xbf"
            "b",
            "a??b" },
        Lossy { "truncated_sequence_at_end", "ok\xe2\x82", "ok??" },
        Lossy { "overlong_slash", "\xc0\xaf", "??" }, Lossy { "surrogate_half", "\xed\xa0\x80", "???" },
        Lossy { "beyond_unicode", "\xf4\x90\x80\x80", "????" }, Lossy { "invalid_lead", "\xff\xfe", "??" }),
    [](const testing::TestParamInfo<Lossy>& info) { return info.param.name; });

} // namespace
