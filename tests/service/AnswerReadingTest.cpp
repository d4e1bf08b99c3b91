#include "service/AnswerReading.h"
#include "service/KLEVXml.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace brevant;

namespace {

// Answers as the service sends them, after decompression.
std::string Report(int n)
{
    return "<viewdownloadreports><searchguid>{S" + std::to_string(n) + "}</searchguid><usersid>7</usersid>"
        + "<reportname>Report " + std::to_string(n)
        + "</reportname><date>03/04/2024</date></viewdownloadreports>";
}
std::string Search(int n)
{
    return "<viewmysearches><websitename>Wipo</websitename><websiteid>2</websiteid><title>title "
        + std::to_string(n) + "</title><searchguid>{S" + std::to_string(n)
        + "}</searchguid><searchdate>d</searchdate></viewmysearches>";
}
std::string Pending(int n)
{
    return "<pendingimages><websiteid>1</websiteid><imageguid>{I" + std::to_string(n)
        + "}</imageguid><reportname>r</reportname><status>2</status><date>d</date></pendingimages>";
}
const std::string kProfile
    = "<userprofile><guid>{G}</guid><firstname>Ann</firstname><lastname>Lee</lastname>"
      "<username>ann@example.com</username><password>pw</password><notifyme>1</notifyme>"
      "</userprofile>";

std::string ListAnswer(const std::string& reports, const std::string& searches, const std::string& pending)
{
    return "<klevresponse><statuscd>22</statuscd><guid>{G}</guid><message>Lists loaded</message>"
        + (reports.empty() ? "<messagetype>0</messagetype>" + kProfile
                           : kProfile + "<messagetype>0</messagetype>")
        + reports + searches + pending + "</klevresponse>";
}

// Both reads, as the exchange does them.
TKLEVResponse Decode(const std::string& decoded, TKLEVResponse response = {})
{
    const std::string rewritten = ReadAnswer(response, decoded);
    ReadAnswerLists(response, rewritten);
    return response;
}

struct ListCase
{
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const ListCase& c) { return os << c.name; }
    std::string answer;
    size_t reports, searches, pending;
};

class ListAnswers : public testing::TestWithParam<ListCase>
{
};

TEST_P(ListAnswers, FillTheThreeLists)
{
    const TKLEVResponse r = Decode(GetParam().answer);
    EXPECT_EQ(r.statuscd, 22);
    EXPECT_EQ(r.messagetext, "Lists loaded");
    EXPECT_EQ(r.userprofile.firstname, "Ann");
    ASSERT_EQ(r.viewdownloadreports.size(), GetParam().reports);
    ASSERT_EQ(r.viewmysearches.size(), GetParam().searches);
    ASSERT_EQ(r.pendingimages.size(), GetParam().pending);
    for (size_t i = 0; i < r.viewdownloadreports.size(); ++i) {
        EXPECT_EQ(r.viewdownloadreports[i],
            (TViewDownloadReportsItem {
                "{S" + std::to_string(i) + "}", 7, "Report " + std::to_string(i), "03/04/2024" }));
    }
    for (size_t i = 0; i < r.viewmysearches.size(); ++i) {
        EXPECT_EQ(r.viewmysearches[i],
            (TViewMySearchesItem {
                "Wipo", 2, "title " + std::to_string(i), "", "", "{S" + std::to_string(i) + "}", "d" }));
    }
    for (size_t i = 0; i < r.pendingimages.size(); ++i)
        EXPECT_EQ(r.pendingimages[i], (TPendingImageItem { 1, "{I" + std::to_string(i) + "}", "r", 2, "d" }));
}

INSTANTIATE_TEST_SUITE_P(ReadAnswer, ListAnswers,
    testing::Values(ListCase { "all_lists",
                        ListAnswer(Report(0) + Report(1), Search(0) + Search(1), Pending(0)), 2, 2, 1 },
        ListCase { "searches_only", ListAnswer("", Search(0) + Search(1) + Search(2), ""), 0, 3, 0 },
        ListCase {
            "searches_and_pending_pages", ListAnswer("", Search(0), Pending(0) + Pending(1)), 0, 1, 2 },
        ListCase { "no_items", ListAnswer("", "", ""), 0, 0, 0 },
        // a list answer without searches still yields its reports and pending pages
        ListCase { "reports_without_searches", ListAnswer(Report(0) + Report(1), "", ""), 2, 0, 0 },
        ListCase { "pending_pages_without_searches", ListAnswer("", "", Pending(0)), 0, 0, 1 },
        ListCase {
            "reports_and_pending_pages_without_searches", ListAnswer(Report(0), "", Pending(0)), 1, 0, 1 },
        ListCase { "cut_inside_the_last_pending_page",
            ListAnswer(Report(0), Search(0), Pending(0) + Pending(1))
                .substr(0, ListAnswer(Report(0), Search(0), Pending(0) + Pending(1)).size() - 40),
            1, 1, 1 }),
    [](const testing::TestParamInfo<ListCase>& info) { return info.param.name; });

TEST(ReadAnswer, LoginAnswerCodeFiveAlsoCarriesTheLists)
{
    std::string answer = ListAnswer(Report(0), Search(0), Pending(0));
    answer.replace(answer.find("22"), 2, "5");
    const TKLEVResponse r = Decode(answer);
    EXPECT_EQ(r.statuscd, 5);
    EXPECT_EQ(r.viewdownloadreports.size(), 1u);
    EXPECT_EQ(r.viewmysearches.size(), 1u);
    EXPECT_EQ(r.pendingimages.size(), 1u);
}

TEST(ReadAnswer, FirstReadLeavesEveryListEmpty)
{
    TKLEVResponse r;
    r.viewmysearches.emplace_back();
    ReadAnswer(r, ListAnswer(Report(0), Search(0), Pending(0)));
    EXPECT_EQ(r.statuscd, 22);
    EXPECT_TRUE(r.viewdownloadreports.empty());
    EXPECT_TRUE(r.viewmysearches.empty());
    EXPECT_TRUE(r.pendingimages.empty());
}

std::string SearchTime(const char* name, int id, int seconds)
{
    return std::string("<searchtimes><websitename>") + name + "</websitename><websiteid>" + std::to_string(id)
        + "</websiteid><averagetime>" + std::to_string(seconds) + "</averagetime></searchtimes>";
}

TEST(ReadAnswer, SearchTimesAnswer)
{
    TKLEVResponse earlier;
    earlier.USPTO.averagetime = 12;
    const TKLEVResponse r
        = Decode("<KLEVRESPONSE>" + SearchTime("EspaceNet", 1, 4) + SearchTime("Wipo", 2, 30)
                + "<statuscd>9</statuscd><guid>{G}</guid><searchguid>{NEW}</searchguid><message></message>"
                  "<messagetype>0</messagetype></KLEVRESPONSE>",
            earlier);
    EXPECT_EQ(r.statuscd, 9);
    EXPECT_EQ(r.searchguid, "{NEW}");
    EXPECT_EQ(r.messagetext, "");
    EXPECT_EQ(r.searchtimes, (TSearchTimes { { "EspaceNet", 1, 4 }, { "Wipo", 2, 30 } }));
    EXPECT_EQ(r.USPTO.averagetime, 12u);
}

TEST(ReadAnswer, SearchTimesAnswerWithoutItemsKeepsTheFirstRead)
{
    const TKLEVResponse r
        = Decode("<klevresponse><statuscd>9</statuscd><searchguid>{NEW}</searchguid></klevresponse>");
    EXPECT_EQ(r.statuscd, 9);
    EXPECT_EQ(r.searchguid, "{NEW}");
    EXPECT_TRUE(r.searchtimes.empty());
}

TEST(ReadAnswer, PlainAnswerIsReadOnce)
{
    TKLEVResponse earlier;
    earlier.userprofile.username = "kept@example.com";
    TKLEVResponse r = earlier;
    const std::string rewritten = ReadAnswer(r,
        "<klevresponse><statuscd>23</statuscd><message>Report ready</message>"
        "<ReportDownloadPath>http://host/r.pdf?a=1&amp;b=2</ReportDownloadPath></klevresponse>");
    EXPECT_FALSE(ReadAnswerLists(r, rewritten));
    EXPECT_EQ(r.statuscd, 23);
    EXPECT_EQ(r.messagetext, "Report ready");
    EXPECT_EQ(r.ReportDownloadPath, "http://host/r.pdf?a=1&b=2");
    EXPECT_EQ(r.guid, "");
    // no userprofile in the answer: the account stays as the earlier answer left it
    EXPECT_EQ(r.userprofile.username, "kept@example.com");
}

TEST(ReadAnswer, WordOfTheResponseElementInsideValuesIsKept)
{
    const TKLEVResponse r
        = Decode("<klevresponse><statuscd>4</statuscd>"
                 "<message>KLEVResponse error: klevresponse missing</message></klevresponse>");
    EXPECT_EQ(r.messagetext, "KLEVResponse error: klevresponse missing");
}

TEST(ReadAnswer, AnswerAlreadyNamedForTheReaderIsRead)
{
    const TKLEVResponse r
        = Decode("<TKLEVResponse><statuscd>3</statuscd><message>Sent</message></TKLEVResponse>");
    EXPECT_EQ(r.statuscd, 3);
    EXPECT_EQ(r.messagetext, "Sent");
}

TEST(ReadAnswer, AnswerWithoutCodeLeavesTheLowestInteger)
{
    const TKLEVResponse r = Decode("<klevresponse><message>?</message></klevresponse>");
    EXPECT_EQ(r.statuscd, kAbsentInteger);
}

TEST(ReadAnswer, BadIntegerInAListItemStopsTheSecondRead)
{
    TKLEVResponse r;
    std::string answer = ListAnswer(Report(0), Search(0), "");
    answer.replace(answer.find("<usersid>7"), 10, "<usersid>seven");
    const std::string rewritten = ReadAnswer(r, answer);
    EXPECT_EQ(r.statuscd, 22);
    try {
        ReadAnswerLists(r, rewritten);
        FAIL() << "no error";
    } catch (const XmlError& e) {
        EXPECT_STREQ(e.what(), "Load XML Invalid integer value (seven).");
    }
}

} // namespace
