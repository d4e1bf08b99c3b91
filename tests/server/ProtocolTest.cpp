#include "ClientSide.h"
#include "platform/text/CodePage.h"
#include "server/protocol/AnswerWriter.h"
#include "server/protocol/QueryText.h"
#include "server/protocol/RequestDecoder.h"
#include "server/service/ReportService.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace brevant;
using namespace brevant::server;
using namespace brevant::server::clientside;

namespace {

struct DecodeCase
{
    const char* query;
    const char* utf8; // nullptr: refused
};

TEST(PercentDecoding, ReadsTheClientsEscapes)
{
    const DecodeCase cases[] = {
        { "%3Cdata%20PropFormat%3D%22node%22%3E", "<data PropFormat=\"node\">" },
        { "abcXYZ019", "abcXYZ019" },
        { "caf%E9", "caf\xC3\xA9" }, // Latin-1 is exact
        { "%E9A",
            "\xC3\xA9"
            "A" }, // a Latin-1 letter before a hex-looking letter stays two digits
        { "page%2013", "page 13" }, // space before digits wins over U+2013
        { "%3E2013%3C", ">2013<" },
        { "%2F2019", "/2019" },
        { "%4E2D%6587", "\xE4\xB8\xAD\xE6\x96\x87" }, // CJK: the first two digits spell letters
        { "%3B1", ";1" }, // ambiguous with U+03B1: punctuation wins
        { "%101", "\xC4\x81" }, // U+0101, three digits: 0x10 is a control character
        { "%1E00", "\xE1\xB8\x80" }, // U+1E00, four digits
        { "%0D%0A", "\r\n" },
        { "%e9", "\xC3\xA9" }, // lower-case hex is read too
        { "%D83D%DE00", "\xF0\x9F\x98\x80" }, // a surrogate pair
        { "%D83D",
            "\xC3\x98"
            "3D" }, // no low surrogate follows: a Latin-1 letter
        { "%20AC", " AC" }, // ambiguous with the euro sign: the space wins
        { "%201C", " 1C" },
        { "%", nullptr },
        { "%4", nullptr },
        { "%G0", nullptr },
        { "abc%2", nullptr },
    };
    for (const auto& c : cases) {
        auto got = decodeQueryText(c.query);
        if (!c.utf8) {
            EXPECT_FALSE(got.has_value()) << c.query;
        } else {
            ASSERT_TRUE(got.has_value()) << c.query;
            EXPECT_EQ(*got, c.utf8) << c.query;
        }
    }
}

TEST(PercentDecoding, RoundTripsTheClientsEncodingOfTypicalText)
{
    const char* texts[] = { "Widget & gadget <assembly> \"quoted\" 'single'", "claim 13 of US 2013/0123456",
        "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", "tab\there",
        "\xC5\x81\xC3\xB3"
        "d\xC5\xBA",
        "smile \xF0\x9F\x98\x80" };
    for (const char* t : texts) {
        auto got = decodeQueryText(urlEncode(t));
        ASSERT_TRUE(got.has_value()) << t;
        EXPECT_EQ(*got, t);
    }
}

TEST(Win1252, MapsTheCodePageBothWays)
{
    EXPECT_EQ(brevant::Utf8ToWin1252("caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x93"), "caf\xE9 \x80 \x96");
    EXPECT_EQ(brevant::Utf8ToWin1252("\xE4\xB8\xAD"), "?"); // outside the code page
    EXPECT_EQ(brevant::Win1252ToUtf8("caf\xE9 \x80 \x96"), "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x93");
}

TKLEVRequest sampleRequest()
{
    TKLEVRequest r;
    r.statuscd = code::Search;
    r.searchguid = "{S}";
    r.reportname = "R & D";
    r.userprofile.guid = "{G}";
    r.userprofile.username = "a@b.c";
    r.userprofile.password = "p<w>";
    r.userprofile.notifyme = 1;
    r.searchlist = { {
                         "EspaceNet",
                         1,
                         "drill",
                         "bit",
                         "",
                     },
        { "Wipo", 2, "t2", "", "body text" } };
    r.imageguid = "{I}";
    return r;
}

TEST(RequestDecoding, ReadsNestedAndFlattenedSearchLists)
{
    auto r = sampleRequest();
    for (bool flat : { false, true }) {
        std::string xml = saveRequestXml(r);
        if (flat)
            xml = flattenSearchList(xml);
        auto got = decodeRequest(urlEncode(xml));
        ASSERT_TRUE(std::holds_alternative<TKLEVRequest>(got)) << std::get<DecodeError>(got).text;
        const auto& g = std::get<TKLEVRequest>(got);
        EXPECT_EQ(g.statuscd, code::Search);
        EXPECT_EQ(g.reportname, "R & D");
        EXPECT_EQ(g.userprofile.password, "p<w>");
        EXPECT_EQ(g.userprofile.notifyme, 1);
        EXPECT_EQ(g.imageguid, "{I}");
        ASSERT_EQ(g.searchlist.size(), 2u) << flat;
        EXPECT_EQ(g.searchlist[0].websiteid, 1);
        EXPECT_EQ(g.searchlist[0].abstract, "bit");
        EXPECT_EQ(g.searchlist[1].body, "body text");
    }
}

TEST(RequestDecoding, MatchesNamesWithoutLetterCaseAndTakesTheFirst)
{
    auto got = parseRequestDocument("<DATA><tklevrequest><StatusCD>21</StatusCD><statuscd>0</statuscd>"
                                    "<USERPROFILE><GUID>x</GUID></USERPROFILE></tklevrequest></DATA>");
    ASSERT_TRUE(std::holds_alternative<TKLEVRequest>(got));
    EXPECT_EQ(std::get<TKLEVRequest>(got).statuscd, 21);
    EXPECT_EQ(std::get<TKLEVRequest>(got).userprofile.guid, "x");
}

TEST(RequestDecoding, GathersSearchItemsOfEveryListElementInOrder)
{
    struct Case
    {
        const char* name;
        const char* lists; // what stands between the action code and the profile
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        { "nested", "<searchlist><o><title>a</title></o><o><title>b</title></o></searchlist>", { "a", "b" } },
        { "flattened", "<searchlist><title>a</title></searchlist><searchlist><title>b</title></searchlist>",
            { "a", "b" } },
        { "nested_then_flattened",
            "<searchlist><o><title>a</title></o></searchlist><searchlist><title>b</title></searchlist>",
            { "a", "b" } },
        { "flattened_then_nested",
            "<SearchList><title>a</title></SearchList><searchlist><o><title>b</title></o><o><title>c</title>"
            "</o></searchlist>",
            { "a", "b", "c" } },
        { "empty_list_elements_hold_nothing", "<searchlist/><searchlist>  </searchlist>", {} },
        { "flattened_item_with_markup_in_text",
            "<searchlist><title>x &amp; &lt;y&gt;</title><body>l1&#13;&#10;l2</body></searchlist>",
            { "x & <y>" } },
    };
    for (const auto& c : cases) {
        auto got = parseRequestDocument(std::string("<data><TKLEVRequest><statuscd>2</statuscd>") + c.lists
            + "<userprofile><guid>{G}</guid></userprofile><imageguid>{I}</imageguid></TKLEVRequest></data>");
        ASSERT_TRUE(std::holds_alternative<TKLEVRequest>(got))
            << c.name << ": " << std::get<DecodeError>(got).text;
        const auto& r = std::get<TKLEVRequest>(got);
        std::vector<std::string> titles;
        for (const auto& item : r.searchlist)
            titles.push_back(item.title);
        EXPECT_EQ(titles, c.titles) << c.name;
        // What stands after the lists is still read.
        EXPECT_EQ(r.userprofile.guid, "{G}") << c.name;
        EXPECT_EQ(r.imageguid, "{I}") << c.name;
    }
}

TEST(RequestDecoding, AbsentIntegersReadAsZero)
{
    auto got = parseRequestDocument(
        "<data><TKLEVRequest><statuscd>20</statuscd><searchlist><title>t</title>"
        "</searchlist><userprofile><guid>g</guid></userprofile></TKLEVRequest></data>");
    ASSERT_TRUE(std::holds_alternative<TKLEVRequest>(got));
    const auto& r = std::get<TKLEVRequest>(got);
    EXPECT_EQ(r.requestwebsiteid, 0);
    EXPECT_EQ(r.userprofile.notifyme, 0);
    ASSERT_EQ(r.searchlist.size(), 1u);
    EXPECT_EQ(r.searchlist[0].websiteid, 0);
    EXPECT_EQ(r.searchlist[0].getimages, 0);
}

TEST(RequestDecoding, RefusesBrokenDocuments)
{
    const char* docs[] = {
        "just text",
        "<data><TKLEVRequest><statuscd>0</statuscd>", // breaks off
        "<data><Other/></data>", // no request element
        "<data><TKLEVRequest><reportname>x</reportname></TKLEVRequest></data>", // no action code
        "<data><TKLEVRequest><statuscd></statuscd></TKLEVRequest></data>",
        "<data><TKLEVRequest><statuscd>2x</statuscd></TKLEVRequest></data>",
        "<data><TKLEVRequest><statuscd>99999999999</statuscd></TKLEVRequest></data>",
        "<data><TKLEVRequest><statuscd>0</statuscd><userprofile><notifyme>yes</notifyme></userprofile>"
        "</TKLEVRequest></data>",
        "<wrong><TKLEVRequest><statuscd>0</statuscd></TKLEVRequest></wrong>",
    };
    for (const char* d : docs)
        EXPECT_TRUE(std::holds_alternative<DecodeError>(parseRequestDocument(d))) << d;
    EXPECT_TRUE(std::holds_alternative<DecodeError>(decodeRequest("%3Cdata%ZZ")));
}

TKLEVResponse listAnswer(bool reports, bool searches, bool pending)
{
    TKLEVResponse a;
    a.statuscd = code::Lists;
    a.guid = "{T}";
    a.messagetext = "Lists <ok> & klevResponse";
    a.userprofile = TUserProfile { "{T}", "Ann", "Lee", "ann@x.org", "pw", 1 };
    if (reports)
        a.viewdownloadreports
            = { { "{S1}", 7, "R1", "01/02/2026" }, { "{S1}", 7, "R\xC3\xA9 2", "01/03/2026" } };
    if (searches)
        a.viewmysearches = { { "EspaceNet", 1, "t", "a", "b", "{S1}", "01/02/2026" },
            { "Wipo", 2, "t", "", "", "{S1}", "d" } };
    if (pending)
        a.pendingimages = { { 3, "{I1}", "R1", 2, "01/02/2026" }, { 0, "{I2}", "R1", 0, "01/02/2026" } };
    return a;
}

TEST(AnswerLayout, ListAnswersReadBackThroughTheClientsRewriting)
{
    struct Case
    {
        bool reports, searches, pending;
    };
    for (Case c : { Case { true, true, true }, Case { false, true, true }, Case { true, true, false },
             Case { false, true, false }, Case { false, false, false } }) {
        auto sent = listAnswer(c.reports, c.searches, c.pending);
        auto got = readAnswer(encodeAnswerBody(writeAnswerXml(sent)));
        SCOPED_TRACE(testing::Message() << c.reports << c.searches << c.pending);
        EXPECT_EQ(got.statuscd, code::Lists);
        EXPECT_EQ(got.guid, "{T}");
        ASSERT_NE(got.userprofile, TUserProfile {});
        EXPECT_EQ(got.userprofile.username, "ann@x.org");
        EXPECT_EQ(got.viewdownloadreports.size(), sent.viewdownloadreports.size());
        EXPECT_EQ(got.viewmysearches.size(), sent.viewmysearches.size());
        ASSERT_EQ(got.pendingimages.size(), sent.pendingimages.size());
        if (c.reports) {
            EXPECT_EQ(got.viewdownloadreports[1].reportname, "R\xC3\xA9 2"); // survives the code page
            EXPECT_EQ(got.viewdownloadreports[0].usersid, 7);
        }
        if (c.pending) {
            EXPECT_EQ(got.pendingimages[0].status, 2);
            EXPECT_EQ(got.pendingimages[1].imageguid, "{I2}");
        }
    }
}

TEST(AnswerLayout, SearchTimesReadBackAndPlainFieldsSurvive)
{
    TKLEVResponse a;
    a.statuscd = code::SearchTimes;
    a.searchguid = "{NEW}";
    a.messagetext = "Started";
    a.searchtimes = { { "USPTO", 0, 6 }, { "Google Patents", 3, 12 } };
    auto got = readAnswer(encodeAnswerBody(writeAnswerXml(a)));
    EXPECT_EQ(got.statuscd, code::SearchTimes);
    EXPECT_EQ(got.searchguid, "{NEW}");
    EXPECT_EQ(got.messagetext, "Started");
    ASSERT_EQ(got.searchtimes.size(), 2u);
    EXPECT_EQ(got.searchtimes[1].websiteid, 3);
    EXPECT_EQ(got.searchtimes[1].averagetime, 12u);
}

TEST(AnswerLayout, EscapesMarkupInValues)
{
    TKLEVResponse a;
    a.statuscd = code::PrintReport;
    a.messagetext = "a<b>&\"c'";
    a.ReportDownloadPath = "http://h/reports/x.pdf?a=1&b=2";
    auto got = readAnswer(encodeAnswerBody(writeAnswerXml(a)));
    EXPECT_EQ(got.messagetext, "a<b>&\"c'");
    EXPECT_EQ(got.ReportDownloadPath, "http://h/reports/x.pdf?a=1&b=2");
}

TEST(AnswerLayout, LeavesOutRecordsThatHoldOnlyDefaults)
{
    auto refused = writeAnswerXml(refusal(code::Refused, "no"));
    EXPECT_EQ(refused.find("<userprofile>"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("<USPTO>"), std::string::npos) << refused;

    TKLEVResponse a;
    a.statuscd = code::LoggedIn;
    a.userprofile.notifyme = 1; // differs from the defaults in one integer only
    a.Wipo = TWipo { { "Wipo", 2, 40 } };
    auto got = readAnswer(encodeAnswerBody(writeAnswerXml(a)));
    EXPECT_EQ(got.userprofile.notifyme, 1);
    EXPECT_EQ(got.Wipo.averagetime, 40u);
    EXPECT_EQ(got.Wipo.websitename, "Wipo");
}

TEST(AnswerLayout, TextKeepsItsLineBreaksAndCodePage)
{
    TKLEVResponse a;
    a.statuscd = code::RegisterRefused;
    a.messagetext
        = "Please enter your first name.\r\nPlease enter a password.\nna\xC3\xAFve \xE2\x80\x93 \xE2\x82\xAC";
    auto got = readAnswer(encodeAnswerBody(writeAnswerXml(a)));
    // XML reading makes every line end a line feed.
    EXPECT_EQ(got.messagetext,
        "Please enter your first name.\nPlease enter a password.\nna\xC3\xAFve \xE2\x80\x93 \xE2\x82\xAC");
}

} // namespace
