#include "service/KLEVXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

using namespace brevant;

namespace {

std::string Doc(const std::string& record)
{
    return "<data PropFormat=\"node\">" + record + "</data>";
}

// A response that an earlier answer filled completely.
TKLEVResponse Earlier()
{
    TKLEVResponse r;
    r.statuscd = 22;
    r.guid = "{OLD}";
    r.searchguid = "{OLD-S}";
    r.messagetext = "old";
    r.messagetype = 1;
    r.requestwebsiteid = 4;
    r.searchtimes = { { "Wipo", 2, 9 } };
    r.pendingimages = { { 1, "{I}", "rep", 0, "01/02/2024" } };
    r.viewdownloadreports = { { "{S}", 7, "rep", "d" } };
    r.viewmysearches = { { "USPTO", 0, "t", "a", "b", "{S}", "d" } };
    r.USPTO.averagetime = 11;
    r.userprofile = { "{OLD}", "Ann", "Lee", "ann@example.com", "pw", 1 };
    r.ReportDownloadPath = "http://old/report.pdf";
    return r;
}

TEST(LoadXML, RoundTripsEveryRequestProperty)
{
    TKLEVRequest written;
    written.statuscd = 20;
    written.requestwebsiteid = 4;
    written.searchguid = "{S}";
    written.reportname = "R & <D> \"q\" 'a'";
    written.addpageurl = "http%3A%2F%2Fx";
    written.patentno = "US 1,234";
    written.patenttitle = "line one\nline two";
    written.searchlist = { { "EspaceNet", 1, "t", "a", "b", 0 }, { "Wipo", 2, "", "", "x", 0 } };
    written.pendingimages = { { 3, "{P}", "r", 2, "d" } };
    written.userprofile = { "{G}", "Zoë", "Ö", "u@x", "p w", 1 };
    written.imageguid = "{IMG}";

    TKLEVRequest read;
    LoadXML(read, SaveXML(written));
    EXPECT_EQ(read, written);
}

TEST(LoadXML, RoundTripsEveryResponsePropertyIncludingLargeUnsignedValues)
{
    TKLEVResponse written = Earlier();
    written.GooglePatents = { { "Google Patents", 3, 4000000000u } };
    TKLEVResponse read;
    LoadXML(read, SaveXML(written));
    EXPECT_EQ(read, written);
}

TEST(LoadXML, AbsentValuesFollowTheirKind)
{
    TKLEVResponse r = Earlier();
    LoadXML(r, Doc("<TKLEVResponse><message>ignored, not a property</message></TKLEVResponse>"));

    EXPECT_EQ(r.statuscd, kAbsentInteger);
    EXPECT_EQ(r.messagetype, kAbsentInteger);
    EXPECT_EQ(r.requestwebsiteid, kAbsentInteger);
    EXPECT_EQ(r.guid, "");
    EXPECT_EQ(r.messagetext, "");
    EXPECT_EQ(r.ReportDownloadPath, "");
    // lists are emptied in every case
    EXPECT_TRUE(r.searchtimes.empty());
    EXPECT_TRUE(r.pendingimages.empty());
    EXPECT_TRUE(r.viewdownloadreports.empty());
    EXPECT_TRUE(r.viewmysearches.empty());
    // nested records keep what the earlier answer left
    EXPECT_EQ(r.userprofile, Earlier().userprofile);
    EXPECT_EQ(r.USPTO.averagetime, 11u);
}

TEST(LoadXML, PresentNestedRecordIsReadByTheSameRules)
{
    TKLEVResponse r = Earlier();
    LoadXML(r, Doc("<TKLEVResponse><userprofile><firstname>Bo</firstname></userprofile></TKLEVResponse>"));
    EXPECT_EQ(r.userprofile, (TUserProfile { "", "Bo", "", "", "", kAbsentInteger }));
}

struct NoRecordCase
{
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const NoRecordCase& c) { return os << c.name; }
    std::string text;
};

class NothingIsRead : public testing::TestWithParam<NoRecordCase>
{
};

TEST_P(NothingIsRead, RecordKeepsEveryValue)
{
    TKLEVResponse r = Earlier();
    LoadXML(r, GetParam().text);
    EXPECT_EQ(r, Earlier());
}

INSTANTIATE_TEST_SUITE_P(LoadXML, NothingIsRead,
    testing::Values(NoRecordCase { "empty_text", "" }, NoRecordCase { "not_xml", "hello world" },
        NoRecordCase { "other_record", Doc("<TKLEVRequest><statuscd>5</statuscd></TKLEVRequest>") },
        NoRecordCase {
            "record_as_document_element", "<TKLEVResponse><statuscd>5</statuscd></TKLEVResponse>" },
        NoRecordCase { "record_nested_one_level_too_deep",
            Doc("<x><TKLEVResponse><statuscd>5</statuscd></TKLEVResponse></x>") },
        NoRecordCase { "broken_record_start_tag", "<data><TKLEVResponse<statuscd>5</statuscd>" },
        NoRecordCase { "cut_inside_the_record_start_tag", "<data PropFormat=\"node\"><TKLEVResp" },
        NoRecordCase { "binary", std::string("\x78\x9c\x00\xff<\x01", 6) }),
    [](const testing::TestParamInfo<NoRecordCase>& info) { return info.param.name; });

TEST(LoadXML, NamesAreComparedWithoutRegardToCaseExceptListItems)
{
    TKLEVResponse r;
    LoadXML(r,
        "<DATA><tklevresponse><STATUSCD>5</STATUSCD><MessageText>hi</MessageText>"
        "<ViewMySearches><O><title>upper-case item is ignored</title></O><o><TITLE>kept</TITLE></o>"
        "<item><title>other children are ignored</title></item></ViewMySearches>"
        "</tklevresponse></DATA>");
    EXPECT_EQ(r.statuscd, 5);
    EXPECT_EQ(r.messagetext, "hi");
    ASSERT_EQ(r.viewmysearches.size(), 1u);
    EXPECT_EQ(r.viewmysearches[0].title, "kept");
    EXPECT_EQ(r.viewmysearches[0].websiteid, kAbsentInteger);
}

TEST(LoadXML, FirstMatchingChildWins)
{
    TKLEVResponse r;
    LoadXML(r,
        Doc("<TKLEVResponse><statuscd>5</statuscd><statuscd>oops</statuscd><guid>a</guid><GUID>b</GUID>"
            "</TKLEVResponse><TKLEVResponse><statuscd>7</statuscd></TKLEVResponse>"));
    EXPECT_EQ(r.statuscd, 5);
    EXPECT_EQ(r.guid, "a");
}

TEST(LoadXML, TextIsDecodedAndKeptAsWritten)
{
    TKLEVResponse r;
    LoadXML(r,
        Doc("<TKLEVResponse><guid> </guid><messagetext>a&amp;b&lt;&#233;&#x20AC;<![CDATA[<x>]]> "
            "c</messagetext>"
            "<searchguid><b>inner elements</b>only text counts</searchguid>"
            "<ReportDownloadPath>one\r\ntwo</ReportDownloadPath></TKLEVResponse>"));
    EXPECT_EQ(r.guid, " ");
    EXPECT_EQ(r.messagetext, "a&b<é€<x> c");
    EXPECT_EQ(r.searchguid, "only text counts");
    EXPECT_EQ(r.ReportDownloadPath, "one\ntwo");
}

struct TextCase
{
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << c.name; }
    std::string content; // of <messagetext>
    std::string text;
};

class ElementText : public testing::TestWithParam<TextCase>
{
};

// An element's text is its character data and CDATA in order; white space
// standing alone counts only in an element without other content. Markup
// that leaves no trace (comments, processing instructions) must not change
// which white space counts.
TEST_P(ElementText, IsItsCharacterDataInOrder)
{
    TKLEVResponse r;
    LoadXML(r, Doc("<TKLEVResponse><messagetext>" + GetParam().content + "</messagetext></TKLEVResponse>"));
    EXPECT_EQ(r.messagetext, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(LoadXML, ElementText,
    testing::Values(TextCase { "plain", "abc", "abc" }, TextCase { "white_space_alone", "  ", "  " },
        TextCase { "white_space_after_a_value_and_a_comment", "abc<!-- c -->  ", "abc" },
        TextCase { "escaped_space_after_a_value_and_a_comment", "abc<!-- c -->&#32;", "abc " },
        TextCase { "white_space_after_a_comment_alone", "<!-- c -->  ", "  " },
        TextCase { "values_around_a_comment", "abc<!-- c -->def", "abcdef" },
        TextCase { "values_around_an_instruction", "abc<?pi x?>def", "abcdef" },
        TextCase { "white_space_after_an_instruction", "abc<?pi x?>\t", "abc" },
        TextCase { "white_space_after_a_child", "abc<b>x</b>  ", "abc" },
        TextCase { "white_space_before_a_child", "  <b>x</b>def", "def" },
        TextCase { "white_space_after_cdata", "<![CDATA[x]]>  ", "x" },
        TextCase { "cdata_between_values", "a<![CDATA[b]]>c", "abc" },
        TextCase { "cdata_and_a_comment", "a<!-- c --><![CDATA[b]]> ", "ab" }),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// A reader takes the first child of each property's name, ignoring letter
// case; two properties whose names differ only in case would compete for it.
struct NameCollector
{
    std::vector<std::string> names;
    void Add(std::string_view name)
    {
        std::string lower(name);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(lower);
    }
    void Integer(std::string_view name, int32_t&) { Add(name); }
    void Unsigned(std::string_view name, uint32_t&) { Add(name); }
    void String(std::string_view name, std::string&) { Add(name); }
    template <class R> void Record(std::string_view name, R&) { Add(name); }
    template <class Item> void List(std::string_view name, std::vector<Item>&) { Add(name); }
};

template <class R> void ExpectDistinctNames()
{
    R record;
    NameCollector collector;
    DescribeProperties(record, collector);
    std::vector<std::string> names = collector.names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << R::ClassName;
}

TEST(LoadXML, PropertyNamesOfEveryRecordDifferIgnoringCase)
{
    ExpectDistinctNames<TUserProfile>();
    ExpectDistinctNames<TSearchListItem>();
    ExpectDistinctNames<TPendingImageItem>();
    ExpectDistinctNames<TSearchTimesItem>();
    ExpectDistinctNames<TViewMySearchesItem>();
    ExpectDistinctNames<TViewDownloadReportsItem>();
    ExpectDistinctNames<TUSPTO>();
    ExpectDistinctNames<TKLEVRequest>();
    ExpectDistinctNames<TKLEVResponse>();
}

TEST(LoadXML, AcceptsSignedDecimalIntegers)
{
    TKLEVResponse r;
    LoadXML(r,
        Doc("<TKLEVResponse><statuscd>-2147483648</statuscd><messagetype>+7</messagetype>"
            "<requestwebsiteid>2147483647</requestwebsiteid><USPTO><averagetime>-1</averagetime></USPTO>"
            "</TKLEVResponse>"));
    EXPECT_EQ(r.statuscd, -2147483647 - 1);
    EXPECT_EQ(r.messagetype, 7);
    EXPECT_EQ(r.requestwebsiteid, 2147483647);
    EXPECT_EQ(r.USPTO.averagetime, 4294967295u);
}

struct BadInteger
{
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const BadInteger& c) { return os << c.name; }
    std::string element; // inner text of messagetype
    std::string message;
};

class IntegerError : public testing::TestWithParam<BadInteger>
{
};

TEST_P(IntegerError, StopsTheReadWithTheElementText)
{
    TKLEVResponse r = Earlier();
    try {
        LoadXML(r,
            Doc("<TKLEVResponse><statuscd>5</statuscd><messagetext>new</messagetext>"
                "<messagetype>"
                + GetParam().element
                + "</messagetype><requestwebsiteid>1</requestwebsiteid></TKLEVResponse>"));
        FAIL() << "no error";
    } catch (const XmlError& e) {
        EXPECT_STREQ(e.what(), GetParam().message.c_str());
    }
    // properties before the fault keep their new values, the rest their old ones
    EXPECT_EQ(r.statuscd, 5);
    EXPECT_EQ(r.guid, "");
    EXPECT_EQ(r.messagetext, "new");
    EXPECT_EQ(r.messagetype, 1);
    EXPECT_EQ(r.requestwebsiteid, 4);
    EXPECT_EQ(r.viewmysearches, Earlier().viewmysearches);
}

INSTANTIATE_TEST_SUITE_P(LoadXML, IntegerError,
    testing::Values(BadInteger { "empty", "", "Load XML Invalid integer value ()." },
        BadInteger { "letters", "abc", "Load XML Invalid integer value (abc)." },
        BadInteger { "trailing_garbage", "12x", "Load XML Invalid integer value (12x)." },
        BadInteger { "blank_around", " 5 ", "Load XML Invalid integer value ( 5 )." },
        BadInteger { "decimal_point", "1.0", "Load XML Invalid integer value (1.0)." },
        BadInteger { "hexadecimal", "0x10", "Load XML Invalid integer value (0x10)." },
        BadInteger { "too_large", "2147483648", "Load XML Invalid integer value (2147483648)." },
        BadInteger { "sign_only", "-", "Load XML Invalid integer value (-)." },
        BadInteger { "double_sign", "+-1", "Load XML Invalid integer value (+-1)." },
        BadInteger { "entity_decoded_in_message", "&lt;1&gt;", "Load XML Invalid integer value (<1>)." }),
    [](const testing::TestParamInfo<BadInteger>& info) { return info.param.name; });

TEST(LoadXML, IntegerErrorInsideAListItemKeepsTheItemsBeforeIt)
{
    TKLEVResponse r = Earlier();
    EXPECT_THROW(LoadXML(r,
                     Doc("<TKLEVResponse><statuscd>5</statuscd><searchtimes><o><websiteid>1</websiteid></o>"
                         "<o><websiteid>x</websiteid></o></searchtimes></TKLEVResponse>")),
        XmlError);
    ASSERT_EQ(r.searchtimes.size(), 2u);
    EXPECT_EQ(r.searchtimes[0].websiteid, 1);
    EXPECT_EQ(r.pendingimages, Earlier().pendingimages);
}

struct Truncated
{
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const Truncated& c) { return os << c.name; }
    std::string text;
    int32_t statuscd;
    std::string messagetext;
};

class BrokenDocument : public testing::TestWithParam<Truncated>
{
};

TEST_P(BrokenDocument, IsReadAsFarAsTheParseGot)
{
    TKLEVResponse r = Earlier();
    LoadXML(r, GetParam().text);
    EXPECT_EQ(r.statuscd, GetParam().statuscd);
    EXPECT_EQ(r.messagetext, GetParam().messagetext);
    EXPECT_EQ(r.userprofile, Earlier().userprofile);
}

const std::string kOpen = "<data PropFormat=\"node\"><TKLEVResponse><statuscd>3</statuscd>";

INSTANTIATE_TEST_SUITE_P(LoadXML, BrokenDocument,
    testing::Values(Truncated { "cut_after_an_element", kOpen, 3, "" },
        Truncated { "cut_inside_a_value", kOpen + "<messagetext>Your pass", 3, "Your pass" },
        Truncated { "cut_inside_an_end_tag", kOpen + "<messagetext>Sent</messa", 3, "Sent" },
        Truncated {
            "mismatched_end_tag", kOpen + "<messagetext>x</wrong><messagetype>1</messagetype>", 3, "x" },
        Truncated { "stray_ampersand_is_kept", kOpen + "<messagetext>a & b</messagetext>", 3, "a & b" },
        Truncated { "fault_before_the_code", "<data><TKLEVResponse><messagetext>m</messagetext><",
            kAbsentInteger, "m" },
        Truncated { "cut_inside_a_start_tag", kOpen + "<messagetext>m</messagetext><messagetype", 3, "m" },
        Truncated {
            "cut_inside_an_attribute", kOpen + "<messagetext>m</messagetext><messagetype a=\"1", 3, "m" }),
    [](const testing::TestParamInfo<Truncated>& info) { return info.param.name; });

} // namespace
