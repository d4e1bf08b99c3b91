#include "service/ResponseRewrite.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace brevant;

namespace {

const std::string kData = "<data PropFormat=\"node\">";

struct TextCase
{
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << c.name; }
    std::string input;
    std::string expected;
};

class EveryAnswer : public testing::TestWithParam<TextCase>
{
};

TEST_P(EveryAnswer, IsRewrittenForTheReader)
{
    EXPECT_EQ(RewriteAnswer(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(RewriteAnswer, EveryAnswer,
    testing::Values(TextCase { "renames_and_wraps",
                        "<klevresponse><statuscd>4</statuscd><message>No such user</message></klevresponse>",
                        kData
                            + "<TKLEVResponse><statuscd>4</statuscd><messagetext>No such "
                              "user</messagetext></TKLEVResponse>"
                              "</data>" },
        TextCase { "any_letter_case_and_blanks_in_tags",
            "<KLEVResponse ><MESSAGE>m</Message></KlevResponse >",
            kData + "<TKLEVResponse ><messagetext>m</messagetext></TKLEVResponse ></data>" },
        TextCase { "values_mentioning_the_word_stay",
            "<klevresponse><message>klevresponse KLEVRESPONSE &lt;klevresponse&gt;</message></klevresponse>",
            kData
                + "<TKLEVResponse><messagetext>klevresponse KLEVRESPONSE &lt;klevresponse&gt;</messagetext>"
                  "</TKLEVResponse></data>" },
        TextCase { "already_named_for_the_reader", "<TKLEVResponse><statuscd>3</statuscd></TKLEVResponse>",
            kData + "<TKLEVResponse><statuscd>3</statuscd></TKLEVResponse></data>" },
        TextCase { "longer_names_and_other_message_tags_stay",
            "<klevresponses><messages/><message "
            "id=\"1\">x</message><messagetype>0</messagetype></klevresponses>",
            kData
                + "<klevresponses><messages/><message id=\"1\">x</messagetext><messagetype>0</messagetype>"
                  "</klevresponses></data>" },
        TextCase { "self_closing_and_cut_off_tags", "<klevresponse/><klevresponse",
            kData + "<TKLEVResponse/><TKLEVResponse</data>" },
        TextCase { "empty", "", kData + "</data>" }),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// The pieces of a list answer as the service lays it out.
const std::string kHead = kData + "<TKLEVResponse><statuscd>22</statuscd><messagetext>ok</messagetext>";
const std::string kProfile = "<userprofile><guid>g</guid></userprofile>";
const std::string kType = "<messagetype>0</messagetype>";
const std::string kReport = "<viewdownloadreports><reportname>R</reportname></viewdownloadreports>";
const std::string kSearch = "<viewmysearches><title>T</title></viewmysearches>";
const std::string kPending = "<pendingimages><status>0</status></pendingimages>";
const std::string kEnd = "</TKLEVResponse></data>";
const std::string kReportItem = "<o><reportname>R</reportname></o>";
const std::string kSearchItem = "<o><title>T</title></o>";
const std::string kPendingItem = "<o><status>0</status></o>";

class ListAnswer : public testing::TestWithParam<TextCase>
{
};

TEST_P(ListAnswer, EnclosesEachListsItems)
{
    EXPECT_EQ(RewriteListAnswer(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(RewriteListAnswer, ListAnswer,
    testing::Values(TextCase { "all_three_lists",
                        kHead + kProfile + kType + kReport + kReport + kSearch + kPending + kPending + kEnd,
                        kHead + kProfile + kType + "<viewdownloadreports>" + kReportItem + kReportItem
                            + "</viewdownloadreports>" + "<viewmysearches>" + kSearchItem
                            + "</viewmysearches><pendingimages>" + kPendingItem + kPendingItem
                            + "</pendingimages>" + kEnd },
        TextCase { "searches_after_the_profile_when_there_are_no_reports",
            kHead + kType + kProfile + kSearch + kEnd,
            kHead + kType + kProfile + "<viewmysearches>" + kSearchItem + "</viewmysearches>" + kEnd },
        TextCase { "what_stands_between_anchor_and_items_goes_into_the_list",
            kHead + kType + kProfile + kReport + kSearch + kEnd,
            kHead + kType + "<viewdownloadreports>" + kProfile + kReportItem + "</viewdownloadreports>"
                + "<viewmysearches>" + kSearchItem + "</viewmysearches>" + kEnd },
        TextCase {
            "no_items_leaves_the_text", kHead + kProfile + kType + kEnd, kHead + kProfile + kType + kEnd },
        TextCase { "letter_case_of_items_is_ignored_once_a_list_is_found",
            kHead + kType + kReport + "<ViewDownloadReports><reportname>R</reportname></VIEWDOWNLOADREPORTS>"
                + kSearch + kEnd,
            kHead + kType + "<viewdownloadreports>" + kReportItem + kReportItem + "</viewdownloadreports>"
                + "<viewmysearches>" + kSearchItem + "</viewmysearches>" + kEnd },
        TextCase { "reports_without_searches_close_at_the_pending_pages",
            kHead + kType + kReport + kPending + kEnd,
            kHead + kType + "<viewdownloadreports>" + kReportItem + "</viewdownloadreports><pendingimages>"
                + kPendingItem + "</pendingimages>" + kEnd },
        TextCase { "reports_alone_close_at_the_end", kHead + kType + kReport + kEnd,
            kHead + kType + "<viewdownloadreports>" + kReportItem + "</viewdownloadreports>" + kEnd },
        TextCase { "pending_pages_alone_open_at_their_first_item", kHead + kType + kProfile + kPending + kEnd,
            kHead + kType + kProfile + "<pendingimages>" + kPendingItem + "</pendingimages>" + kEnd },
        TextCase { "cut_off_answer_closes_behind_the_last_whole_item",
            kHead + kType + kProfile + kSearch + kPending + "<pendingimages><status>1",
            kHead + kType + kProfile + "<viewmysearches>" + kSearchItem + "</viewmysearches><pendingimages>"
                + kPendingItem + "</pendingimages><o><status>1" }),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(RewriteSearchTimesAnswer, EnclosesTheItemsInFrontOfTheCode)
{
    const std::string item = "<searchtimes><websiteid>1</websiteid></searchtimes>";
    const std::string rest = "<statuscd>9</statuscd><searchguid>s</searchguid>" + kEnd;
    EXPECT_EQ(RewriteSearchTimesAnswer(kData + "<TKLEVResponse>" + item + "<SearchTimes/>" + item + rest),
        kData
            + "<TKLEVResponse><searchtimes><o><websiteid>1</websiteid></o><SearchTimes/>"
              "<o><websiteid>1</websiteid></o></searchtimes>"
            + rest);
    // no item: nothing to enclose
    EXPECT_EQ(RewriteSearchTimesAnswer(kData + "<TKLEVResponse>" + rest), kData + "<TKLEVResponse>" + rest);
    // no code behind the items: the list closes behind its last item
    EXPECT_EQ(RewriteSearchTimesAnswer("<x>" + item + "</x>"),
        "<x><searchtimes><o><websiteid>1</websiteid></o></searchtimes></x>");
}

} // namespace
