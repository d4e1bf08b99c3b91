#include "platform/text/TextCodec.h"
#include "search/FormFieldList.h"
#include "search/UrlEncode.h"

#include <gtest/gtest.h>

#include <string>

namespace brevant {
namespace {

struct Utf16Case
{
    std::u16string input;
    std::string expected;
};

class UrlEncodeUtf16 : public testing::TestWithParam<Utf16Case>
{
};

TEST_P(UrlEncodeUtf16, EncodesEachCodeUnit)
{
    EXPECT_EQ(URLEncode(std::u16string_view(GetParam().input)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlEncodeUtf16,
    testing::Values(Utf16Case { u"", "" }, Utf16Case { u"a b", "a%20b" }, Utf16Case { u"a b/c", "a%20b%2Fc" },
        Utf16Case { u"AZaz09", "AZaz09" }, Utf16Case { u"\u00e9", "%E9" }, Utf16Case { u"\u2013", "%2013" },
        Utf16Case { u"\u0100", "%100" }, Utf16Case { u"\x01", "%01" },
        Utf16Case { u"+-_.~*", "%2B%2D%5F%2E%7E%2A" },
        Utf16Case { u"<a x=\"1\"/>", "%3Ca%20x%3D%221%22%2F%3E" },
        // A character outside the basic plane is two code units, each encoded.
        Utf16Case { u"\U0001F600", "%D83D%DE00" },
        // A lone surrogate is a code unit like any other.
        Utf16Case { std::u16string(1, char16_t(0xD800)), "%D800" }));

struct Utf8Case
{
    std::string input;
    std::string expected;
};

class UrlEncodeUtf8 : public testing::TestWithParam<Utf8Case>
{
};

TEST_P(UrlEncodeUtf8, ReadsTheTextAsUtf16)
{
    EXPECT_EQ(URLEncode(std::string_view(GetParam().input)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlEncodeUtf8,
    testing::Values(Utf8Case { "", "" }, Utf8Case { "a b/c", "a%20b%2Fc" },
        Utf8Case { "caf\xc3\xa9", "caf%E9" }, Utf8Case { "\xe2\x80\x93", "%2013" },
        Utf8Case { "\xf0\x9f\x98\x80", "%D83D%DE00" },
        // Bytes that are not UTF-8 become the replacement character, never dropped.
        Utf8Case { "a\xff"
                   "b",
            "a%FFFDb" },
        Utf8Case { "\xc3", "%FFFD" }, Utf8Case { "\xc0\xaf", "%FFFD%FFFD" }));

TEST(UrlEncode, LongDocumentKeepsEveryCharacter)
{
    std::string xml;
    for (int i = 0; i < 200000; ++i)
        xml += "<a>\xc3\xa9</a>";
    const std::string encoded = URLEncode(std::string_view(xml));
    EXPECT_EQ(encoded.size(), 200000u * 20);
    EXPECT_EQ(encoded.substr(0, 20), "%3Ca%3E%E9%3C%2Fa%3E");
}

TEST(TextCodec, RoundTripsUtf16IncludingLoneSurrogates)
{
    const std::u16string texts[] = { u"", u"plain", u"caf\u00e9 \u2013 \U0001F600",
        std::u16string { u'a', char16_t(0xDC00), u'b', char16_t(0xD800) } };
    for (const auto& text : texts)
        EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(text, LoneSurrogate::Keep), LoneSurrogate::Keep), text);
}

struct FieldCase
{
    std::string input;
    std::string expected;
};

class FormEncoding : public testing::TestWithParam<FieldCase>
{
};

TEST_P(FormEncoding, EncodesUtf8Bytes)
{
    EXPECT_EQ(FormFieldList::encode(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormEncoding,
    testing::Values(FieldCase { "", "" }, FieldCase { "motor and axial", "motor+and+axial" },
        FieldCase { "/", "%2F" }, FieldCase { ":", "%3A" }, FieldCase { "$", "%24" },
        FieldCase { "*", "%2A" }, FieldCase { "(x)", "(x)" },
        // The 23 reserved characters, in one go.
        FieldCase { "+&*%<>\"#{}|\\^~[]'?!=/:$",
            "%2B%26%2A%25%3C%3E%22%23%7B%7D%7C%5C%5E%7E%5B%5D%27%3F%21%3D%2F%3A%24" },
        // Copied as they are: everything else below 0x80, control characters included.
        FieldCase { "-._,;@`\t", "-._,;@`\t" }, FieldCase { "caf\xc3\xa9", "caf%C3%A9" },
        FieldCase { "\xe2\x80\x93", "%E2%80%93" }));

TEST(FormFieldList, RendersFieldsInOrderWithEmptyValues)
{
    FormFieldList list;
    EXPECT_EQ(list.render(), "");
    list.add("TI", "a b");
    list.add("PN", "");
    list.add("a:b", "c=d&e");
    EXPECT_EQ(list.render(), "TI=a+b&PN=&a%3Ab=c%3Dd%26e");
    list.clear();
    list.add("q", "x");
    EXPECT_EQ(list.render(), "q=x");
}

TEST(FormFieldList, TrimsControlCharactersAtBothEndsOfTheRendering)
{
    FormFieldList list;
    list.add("\tq", "motor\r\n");
    EXPECT_EQ(list.render(), "q=motor");
    FormFieldList inner;
    inner.add("a", "x\ty");
    inner.add("b", "\n");
    EXPECT_EQ(inner.render(), "a=x\ty&b=");
}

} // namespace
} // namespace brevant
