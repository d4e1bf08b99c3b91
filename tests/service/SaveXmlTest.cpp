#include "service/KLEVXml.h"
#include "service/ResponseRewrite.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

using namespace brevant;

namespace {

const std::string kHead = "<data PropFormat=\"node\"><TKLEVRequest>";
const std::string kTail = "</TKLEVRequest></data>";

TSearchListItem Search(std::string name, int32_t id, std::string title)
{
    TSearchListItem item;
    item.websitename = std::move(name);
    item.websiteid = id;
    item.title = std::move(title);
    return item;
}

// A record whose only property may be empty.
struct TEmpty
{
    static constexpr std::string_view ClassName = "TEmpty";
    std::string text;
    template <class Self, class Visitor> static void Describe(Self& r, Visitor& v)
    {
        v.String("text", r.text);
    }
};

// A record holding empty-able nested records and items.
struct TOuter
{
    static constexpr std::string_view ClassName = "TOuter";
    TEmpty nested;
    std::vector<TEmpty> items;
    template <class Self, class Visitor> static void Describe(Self& r, Visitor& v)
    {
        v.Record("nested", r.nested);
        v.List("items", r.items);
    }
};

struct RequestCase
{
    const char* name;
    friend std::ostream& operator<<(std::ostream& os, const RequestCase& c) { return os << c.name; }
    std::function<void(TKLEVRequest&)> fill;
    std::string expected;
};

class RequestDocument : public testing::TestWithParam<RequestCase>
{
};

TEST_P(RequestDocument, IsWrittenByteForByte)
{
    TKLEVRequest request;
    GetParam().fill(request);
    EXPECT_EQ(SaveXML(request), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(SaveXML, RequestDocument,
    testing::Values(RequestCase { "fresh_record_writes_zero_integers_and_no_strings", [](TKLEVRequest&) {},
                        kHead
                            + "<statuscd>0</statuscd><requestwebsiteid>0</requestwebsiteid>"
                              "<userprofile><notifyme>0</notifyme></userprofile>"
                            + kTail },
        RequestCase { "login_after_a_search_carries_the_nested_search_list",
            [](TKLEVRequest& r) {
                r.statuscd = 2;
                r.searchlist = { Search("EspaceNet", 1, "pump"), Search("USPTO", 0, "pump") };
                r.searchlist[1].abstract = "valve";
                r.searchguid = "{S-1}";
                // the login operation sets only these on top of what the search left
                r.statuscd = 0;
                r.userprofile.username = "ann@example.com";
                r.userprofile.password = "pw";
            },
            kHead
                + "<statuscd>0</statuscd><requestwebsiteid>0</requestwebsiteid><searchguid>{S-1}</searchguid>"
                  "<searchlist><o><websitename>EspaceNet</websitename><websiteid>1</websiteid>"
                  "<title>pump</title><getimages>0</getimages></o>"
                  "<o><websitename>USPTO</websitename><websiteid>0</websiteid><title>pump</title>"
                  "<abstract>valve</abstract><getimages>0</getimages></o></searchlist>"
                  "<userprofile><username>ann@example.com</username><password>pw</password>"
                  "<notifyme>0</notifyme></userprofile>"
                + kTail },
        RequestCase { "every_string_in_property_order_title_seventh",
            [](TKLEVRequest& r) {
                r.statuscd = 20;
                r.requestwebsiteid = 3;
                r.imageguid = "{G}";
                r.patenttitle = "T";
                r.patentno = "N";
                r.addpageurl = "U";
                r.reportname = "R";
                r.searchguid = "S";
                r.userprofile = { "g", "f", "l", "u", "p", 1 };
            },
            kHead
                + "<statuscd>20</statuscd><requestwebsiteid>3</requestwebsiteid><searchguid>S</searchguid>"
                  "<reportname>R</reportname><addpageurl>U</addpageurl><patentno>N</patentno>"
                  "<patenttitle>T</patenttitle><userprofile><guid>g</guid><firstname>f</firstname>"
                  "<lastname>l</lastname><username>u</username><password>p</password>"
                  "<notifyme>1</notifyme></userprofile><imageguid>{G}</imageguid>"
                + kTail },
        RequestCase { "special_characters_become_entities_and_line_feeds_crlf",
            [](TKLEVRequest& r) {
                r.reportname = "a&b<c>\"d'e";
                r.patenttitle = "one\ntwo\r\nthree";
            },
            kHead
                + "<statuscd>0</statuscd><requestwebsiteid>0</requestwebsiteid>"
                  "<reportname>a&amp;b&lt;c&gt;&quot;d&apos;e</reportname>"
                  "<patenttitle>one\r\ntwo\r\r\nthree</patenttitle>"
                  "<userprofile><notifyme>0</notifyme></userprofile>"
                + kTail },
        RequestCase { "negative_integers_and_utf8_text",
            [](TKLEVRequest& r) {
                r.statuscd = -2147483647 - 1;
                r.requestwebsiteid = -1;
                r.userprofile.firstname = "Zoë €";
            },
            kHead
                + "<statuscd>-2147483648</statuscd><requestwebsiteid>-1</requestwebsiteid>"
                  "<userprofile><firstname>Zoë €</firstname><notifyme>0</notifyme></userprofile>"
                + kTail },
        RequestCase { "pending_images_are_written_when_filled",
            [](TKLEVRequest& r) { r.pendingimages.emplace_back(); },
            kHead
                + "<statuscd>0</statuscd><requestwebsiteid>0</requestwebsiteid>"
                  "<pendingimages><o><websiteid>0</websiteid><status>0</status></o></pendingimages>"
                  "<userprofile><notifyme>0</notifyme></userprofile>"
                + kTail }),
    [](const testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

TEST(SaveXML, WritesAnyRecordUnderItsClassName)
{
    TKLEVResponse response;
    response.messagetext = "ok";
    response.Wipo.averagetime = 3000000000u; // travels as its signed reading
    response.searchtimes.push_back({ "Wipo", 2, 7 });
    EXPECT_EQ(SaveXML(response),
        "<data PropFormat=\"node\"><TKLEVResponse><statuscd>0</statuscd><messagetext>ok</messagetext>"
        "<messagetype>0</messagetype><requestwebsiteid>0</requestwebsiteid>"
        "<searchtimes><o><websitename>Wipo</websitename><websiteid>2</websiteid><averagetime>7</averagetime>"
        "</o></searchtimes>"
        "<USPTO><websiteid>0</websiteid><averagetime>0</averagetime></USPTO>"
        "<USPTOApplications><websiteid>0</websiteid><averagetime>0</averagetime></USPTOApplications>"
        "<EspaceNet><websiteid>0</websiteid><averagetime>0</averagetime></EspaceNet>"
        "<Wipo><websiteid>0</websiteid><averagetime>-1294967296</averagetime></Wipo>"
        "<GooglePatents><websiteid>0</websiteid><averagetime>0</averagetime></GooglePatents>"
        "<userprofile><notifyme>0</notifyme></userprofile></TKLEVResponse></data>");
}

TEST(SaveXML, RecordWithNothingToWriteLeavesOnlyTheDataElement)
{
    EXPECT_EQ(SaveXML(TEmpty {}), "<data PropFormat=\"node\"></data>");
    EXPECT_EQ(SaveXML(TEmpty { "x" }), "<data PropFormat=\"node\"><TEmpty><text>x</text></TEmpty></data>");
}

TEST(SaveXML, EmptyNestedRecordIsLeftOutButEmptyItemsAreWritten)
{
    EXPECT_EQ(SaveXML(TOuter {}), "<data PropFormat=\"node\"></data>");
    EXPECT_EQ(SaveXML(TOuter { {}, { {}, { "x" }, {} } }),
        "<data "
        "PropFormat=\"node\"><TOuter><items><o></o><o><text>x</text></o><o></o></items></TOuter></data>");
    EXPECT_EQ(SaveXML(TOuter { { "n" }, {} }),
        "<data PropFormat=\"node\"><TOuter><nested><text>n</text></nested></TOuter></data>");
}

TEST(FlattenSearchList, EachItemBecomesASearchListElementInPlace)
{
    TKLEVRequest request;
    request.statuscd = 2;
    request.searchlist = { Search("Wipo", 2, "a"), Search("Google Patents", 3, "b") };
    request.userprofile.guid = "{U}";
    EXPECT_EQ(FlattenSearchList(SaveXML(request)),
        kHead
            + "<statuscd>2</statuscd><requestwebsiteid>0</requestwebsiteid>"
              "<searchlist><websitename>Wipo</websitename><websiteid>2</websiteid><title>a</title>"
              "<getimages>0</getimages></searchlist>"
              "<searchlist><websitename>Google Patents</websitename><websiteid>3</websiteid><title>b</title>"
              "<getimages>0</getimages></searchlist>"
              "<userprofile><guid>{U}</guid><notifyme>0</notifyme></userprofile>"
            + kTail);
}

TEST(FlattenSearchList, ComparesLettersWithoutRegardToCaseAndLeavesOtherTextAlone)
{
    EXPECT_EQ(FlattenSearchList("<SearchList><O>x</O><o/></SEARCHLIST><obody>&lt;o&gt;</obody>"),
        "<searchlist>x</searchlist><o/><obody>&lt;o&gt;</obody>");
    EXPECT_EQ(FlattenSearchList(""), "");
}

} // namespace
