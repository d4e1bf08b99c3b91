#include "reports/ReadingRules.h"

#include <gtest/gtest.h>

#include <string>

namespace brevant {
namespace {

struct PageCase
{
    int websiteId;
    std::string page;
    std::string expected;
};

void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << "id " << c.websiteId << ": \"" << c.page.substr(0, 80) << '"';
}

class PatentNumber : public testing::TestWithParam<PageCase>
{
};

TEST_P(PatentNumber, IsReadFromThePage)
{
    EXPECT_EQ(ExtractPatentNumber(GetParam().page, GetParam().websiteId), GetParam().expected);
}

const std::string digits25 = "1234567890123456789012345";
const std::string digits24 = "123456789012345678901234";

INSTANTIATE_TEST_SUITE_P(Uspto, PatentNumber,
    testing::Values(PageCase { 0, "<HEAD><TITLE>United States Patent: 7,654,321</TITLE>", "US7,654,321" },
        // The title element need not stand right after "<HEAD>".
        PageCase { 0, "<HEAD>\r\n<TITLE>United States Patent: 7,654,321</TITLE>", "US7,654,321" },
        PageCase { 0, "<HTML><HEAD><META x><TITLE>UNITED STATES PATENT: 7,000,001</TITLE>", "US7,000,001" },
        PageCase { 0, "<HEAD></HEAD><BODY>no title</BODY>", "US" }, PageCase { 0, "", "US" },
        PageCase { 0, "<HEAD></TITLE>United States Patent: 1<TITLE>", "US" },
        // Markers are matched with their letter case.
        PageCase { 0, "<head><title>United States Patent: 7,654,321</title>", "US" },
        PageCase { 0, "<HEAD><TITLE>United States Patent: " + digits24 + "</TITLE>", "US" + digits24 },
        PageCase { 0, "<HEAD><TITLE>United States Patent: " + digits25 + "</TITLE>", "Not Available" },
        PageCase { 4, "<HEAD><TITLE>United States Patent Application: 20080123456</TITLE>", "US20080123456" },
        PageCase {
            4, "<HEAD><TITLE>United States Patent Application: " + digits25 + "</TITLE>", "Not Available" },
        // Applications remove the longer heading only.
        PageCase { 4, "<HEAD><TITLE>United States Patent: 7</TITLE>", "USUnited States Patent 7" }));

INSTANTIATE_TEST_SUITE_P(EspaceNet, PatentNumber,
    testing::Values(PageCase { 1, "Publication number:\tEP1234567 (A1)\r\nPublication date: 2009-01-07",
                        "EP1234567 (A1)" },
        PageCase { 1, "Publication number:\tEP1234567\r\nPublication date: 2009-01-07", "" },
        PageCase { 1, "Patent number: US7654321 (B2)\nPublication date: 2010", "US7654321 (B2)" },
        // "Patent number:" wins over "Publication number:".
        PageCase { 1, "Publication number: X (A)\nPatent number: Y (B)\nPublication date: 1", "Y (B)" },
        PageCase { 1, "Publication date: 2009 Publication number: EP1 (A1)", "" },
        PageCase { 1, "Publication number: EP1 (A1) and no date", "" }, PageCase { 1, "", "" },
        PageCase { 1, "Publication number: EP" + digits24 + " (A1)\nPublication date: 1", "Not Available" }));

INSTANTIATE_TEST_SUITE_P(Wipo, PatentNumber,
    testing::Values(PageCase { 2, "<HEAD><TITLE>(WO2009012345) SOME TITLE</TITLE>", "WO2009012345" },
        PageCase { 2, "<HEAD><TITLE>WO2009012345 SOME TITLE</TITLE>", "" },
        PageCase { 2, "<HEAD><TITLE>(WO" + digits25 + ") T</TITLE>", "Not Available" },
        // The copy stops one character short of the title's end.
        PageCase { 2, "<HEAD><TITLE>(WO1)</TITLE>", "" }, PageCase { 2, "no title at all", "" }));

INSTANTIATE_TEST_SUITE_P(Google, PatentNumber,
    testing::Values(PageCase { 3, "Patent number: 7654321\r\nFiling date: Jan 2, 2008", "US7654321" },
        PageCase { 3, "Patent number: 7654321 and nothing else", "US" },
        PageCase { 3, "Filing date: 2008 Patent number: 7654321", "US" },
        PageCase { 3, "Patent number: " + digits25 + "\nFiling date: 1", "Not Available" }));

INSTANTIATE_TEST_SUITE_P(UnknownDatabase, PatentNumber,
    testing::Values(PageCase { 5, "<HEAD><TITLE>United States Patent: 1</TITLE>", "" },
        PageCase { -1, "Patent number: 1\nFiling date:", "" }));

struct TitleCase
{
    int websiteId;
    std::string page;
    std::string wipoNumber;
    std::string expected;
};

void PrintTo(const TitleCase& c, std::ostream* os)
{
    *os << "id " << c.websiteId << ": \"" << c.page.substr(0, 80) << '"';
}

class PatentTitle : public testing::TestWithParam<TitleCase>
{
};

TEST_P(PatentTitle, IsReadFromThePageHtml)
{
    const auto& c = GetParam();
    EXPECT_EQ(ExtractPatentTitle(c.page, c.websiteId, c.wipoNumber), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Uspto, PatentTitle,
    testing::Values(TitleCase { 0, "<B><FONT size=+1>Widget <I>holder</I></FONT></B>", "", "Widget holder" },
        TitleCase { 4, "<B><FONT size=+1>Widget <I>holder</I></FONT></B>", "", "Widget holder" },
        TitleCase { 0, "<FONT>x</FONT><FONT size=+1> <b>Bold</b> title </FONT>", "", "Bold title" },
        TitleCase { 0, "<HEAD><TITLE>x</TITLE></HEAD>", "", "" }, TitleCase { 0, "", "", "" },
        TitleCase { 0, "<FONT size=+1>never closed", "", "" }));

INSTANTIATE_TEST_SUITE_P(EspaceNet, PatentTitle,
    testing::Values(TitleCase { 1, "<H2 class=title>A <SPAN class=highlight>widget</SPAN>&nbsp;holder</H2>",
                        "", "A widgetholder" },
        TitleCase { 1, "<H2 class=title>Widget</h2>", "", "" },
        TitleCase { 1, "</H2><H2 class=title>W", "", "" }));

INSTANTIATE_TEST_SUITE_P(Wipo, PatentTitle,
    testing::Values(
        TitleCase { 2, "<HEAD><TITLE>(WO2009012345) SOME TITLE</TITLE>", "WO2009012345", "SOME TITLE" },
        TitleCase {
            2, "<HEAD><TITLE>(WO2009012345) M\xc3\xa9thode</TITLE>", "WO2009012345", "M\xc3\xa9thode" },
        TitleCase { 2, "<HEAD><TITLE>(WO1) T</TITLE>", "WO2009012345", "" }));

INSTANTIATE_TEST_SUITE_P(Google, PatentTitle,
    testing::Values(
        TitleCase { 3, "<HEAD><TITLE>Widget holder - Google Patent Search</TITLE>", "", "Widget holder" },
        // Characters, not bytes, are dropped from the end.
        TitleCase {
            3, "<HEAD><TITLE>\xc3\x89lan - Google Patent S\xc3\xa9\xc3\xa1rch</TITLE>", "", "\xc3\x89lan" },
        TitleCase { 3, "<HEAD><TITLE>1234567890123456789012</TITLE>", "", "" },
        TitleCase { 3, "<HEAD><TITLE>x1234567890123456789012</TITLE>", "", "x" }));

INSTANTIATE_TEST_SUITE_P(UnknownDatabase, PatentTitle,
    testing::Values(TitleCase { 7, "<HEAD><TITLE>x - Google Patent Search</TITLE>", "", "" }));

TEST(ReadingRules, FindMarkersFarIntoLongPages)
{
    const std::string filler(3 << 20, 'x');
    EXPECT_EQ(ExtractPatentNumber(filler + "<TITLE>United States Patent: 7</TITLE>", 0), "US7");
    EXPECT_EQ(ExtractPatentNumber(filler + "Publication number: EP1 (A1)\nPublication date:", 1), "EP1 (A1)");
    EXPECT_EQ(ExtractPatentNumber(filler + "Patent number: 42\nFiling date:", 3), "US42");
    EXPECT_EQ(ExtractPatentTitle(filler + "<FONT size=+1>Long</FONT>", 0, ""), "Long");
    EXPECT_EQ(ExtractPatentTitle(filler + "<H2 class=title>Long</H2>", 1, ""), "Long");
    // The WIPO number's copy length counts from the start of the page, so it
    // reaches past a late title and still stops at the first ")".
    EXPECT_EQ(ExtractPatentNumber(filler + "<TITLE>(WO7) x</TITLE>", 2), "WO7");
}

TEST(ReadingRules, Utf16TextIsReadAsIs)
{
    const std::u16string page = u"<HEAD><TITLE>(WO1) \u00c9tude \u2013 caf\u00e9</TITLE>";
    const std::u16string number = ExtractPatentNumber(page, 2);
    EXPECT_EQ(number, u"WO1");
    EXPECT_EQ(ExtractPatentTitle(page, 2, number), u"\u00c9tude \u2013 caf\u00e9");
    const std::u16string lone { u'(', char16_t(0xD800), u')' };
    EXPECT_EQ(
        ExtractPatentNumber(u"<HEAD><TITLE>" + lone + u" x</TITLE>", 2), std::u16string(1, char16_t(0xD800)));
}

} // namespace
} // namespace brevant
