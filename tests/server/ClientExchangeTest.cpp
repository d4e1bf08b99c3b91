// The tool's own exchange, records and encoders against the running service:
// what the tool actually sends and how it actually reads the answers.

#include "ExchangeDriver.h"
#include "ServiceProcess.h"
#include "platform/http/HttpClient.h"
#include "search/UrlEncode.h"
#include "service/Exchange.h"
#include "service/KLEVXml.h"
#include "service/ResponseRewrite.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace brevant;
using brevant::server::clientside::ServiceProcess;

namespace {

class RecordingHost : public ExchangeHost, public FollowUpSteps
{
public:
    void ShowRequestStatus(const std::string&) override { }
    void HideRequestStatus() override { }
    void ShowMessagePanel(const std::string& text, int kind) override { messages.push_back({ text, kind }); }
    void FillMyReports() override { steps.push_back("reports"); }
    void FillMySearches() override { steps.push_back("searches"); }
    void FillPendingPages() override { steps.push_back("pending"); }
    void StartSearchTimers() override { steps.push_back("timers"); }
    void NavigateSearchResults() override { steps.push_back("navigate"); }
    void AddPendingPage() override { steps.push_back("pending row"); }

    std::vector<std::pair<std::string, int>> messages;
    std::vector<std::string> steps;
};

class ToolExchange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        exchange.setServer("127.0.0.1", service.port());
        client.setHeaders(http::HttpClient::serviceHeaders());
    }

    ExchangeOutcome action() { return exchange.SendActionRequest(SaveXML(request)); }

    ServiceProcess service;
    http::HttpClient client;
    RecordingHost host;
    TKLEVRequest request;
    TKLEVResponse response;
    std::string responseXml;
    test::ExchangeDriver exchange { client, host, host, request, response, responseXml };
};

TEST_F(ToolExchange, AccountSearchAddPageAndListsAsTheToolSeesThem)
{
    request.statuscd = 1;
    request.userprofile
        = TUserProfile { "", "Jos\xC3\xA9", "M\xC3\xBCller", "jose@x.org", "s3cret & <more>", 1 };
    ASSERT_EQ(action(), ExchangeOutcome::Decoded);
    ASSERT_EQ(response.statuscd, 6) << response.messagetext;
    EXPECT_NE(response.messagetext.find("Jos\xC3\xA9"), std::string::npos); // through the code page
    EXPECT_EQ(request.userprofile.guid.size(), 38u); // copied back
    // The password went with the registration; no later request carries it.
    EXPECT_EQ(request.userprofile.password, "");

    request.statuscd = 2;
    request.searchlist = { TSearchListItem { "EspaceNet", 1, "drill and bit", "", "", 0 },
        TSearchListItem { "Wipo", 2, "drill", "caf\xC3\xA9", "", 0 } };
    ASSERT_EQ(exchange.SendActionRequest(FlattenSearchList(SaveXML(request))), ExchangeOutcome::Decoded);
    ASSERT_EQ(response.statuscd, 9);
    ASSERT_EQ(response.searchtimes.size(), 2u);
    EXPECT_EQ(response.searchtimes[0].websiteid, 1);
    EXPECT_EQ(response.searchtimes[1].websitename, "Wipo");
    EXPECT_EQ((std::vector<std::string> { "timers", "navigate" }), host.steps);
    EXPECT_EQ(request.searchguid, response.searchguid);
    ASSERT_FALSE(request.searchguid.empty());

    host.steps.clear();
    request.statuscd = 20;
    request.reportname = "Drill report";
    request.addpageurl = URLEncode(std::string_view("http://127.0.0.1:1/patent?id=US 123&lang=en"));
    request.patentno = "US123";
    request.patenttitle = "Drill bit";
    request.requestwebsiteid = 1;
    request.imageguid = "{11111111-2222-3333-4444-555555555555}";
    ASSERT_EQ(exchange.SendAddPageRequest(SaveXML(request)), ExchangeOutcome::Decoded);
    EXPECT_EQ(response.statuscd, 20);
    EXPECT_EQ((std::vector<std::string> { "pending row" }), host.steps);

    // The nested list form travels with every later request.
    host.steps.clear();
    request.statuscd = 21;
    ASSERT_EQ(action(), ExchangeOutcome::Decoded);
    ASSERT_EQ(response.statuscd, 22) << response.messagetext;
    EXPECT_EQ((std::vector<std::string> { "reports", "searches", "pending" }), host.steps);
    ASSERT_EQ(response.viewdownloadreports.size(), 1u);
    EXPECT_EQ(response.viewdownloadreports[0].reportname, "Drill report");
    EXPECT_EQ(response.viewdownloadreports[0].searchguid, request.searchguid);
    ASSERT_EQ(response.viewmysearches.size(), 2u);
    EXPECT_EQ(response.viewmysearches[1].abstract, "caf\xC3\xA9");
    ASSERT_EQ(response.pendingimages.size(), 1u);
    EXPECT_EQ(response.pendingimages[0].imageguid, "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(response.pendingimages[0].websiteid, 1);

    // A fresh login of the same account sees the same lists.
    TKLEVRequest login;
    login.statuscd = 0;
    login.userprofile.username = "JOSE@x.org";
    login.userprofile.password = "s3cret & <more>";
    request = login;
    ASSERT_EQ(action(), ExchangeOutcome::Decoded);
    ASSERT_EQ(response.statuscd, 5) << response.messagetext;
    EXPECT_EQ(response.userprofile.lastname,
        "M\xC3\xBC"
        "ller");
    EXPECT_EQ(response.viewdownloadreports.size(), 1u);
    EXPECT_EQ(response.pendingimages.size(), 1u);

    request.statuscd = 24;
    request.userprofile.firstname = "Pepe";
    ASSERT_EQ(action(), ExchangeOutcome::Decoded);
    EXPECT_EQ(response.statuscd, 24);
    EXPECT_EQ(request.userprofile.firstname, "Pepe"); // kept because the answer carries it
}

TEST_F(ToolExchange, RefusalsReachTheToolAsCodesAndTexts)
{
    request.statuscd = 0;
    request.userprofile.username = "ghost@x.org";
    request.userprofile.password = "nope";
    ASSERT_EQ(action(), ExchangeOutcome::Decoded);
    EXPECT_EQ(response.statuscd, 4);
    EXPECT_FALSE(response.messagetext.empty());

    request.statuscd = 21;
    request.userprofile.guid = "{DEADBEEF-0000-0000-0000-000000000000}";
    ASSERT_EQ(action(), ExchangeOutcome::Decoded);
    EXPECT_EQ(response.statuscd, 7);
    EXPECT_TRUE(response.guid.empty()); // the refusal names no account
    // ... and so says nothing about the tool's: it keeps what it had.
    EXPECT_EQ(request.userprofile.guid, "{DEADBEEF-0000-0000-0000-000000000000}");

    // A reminder tells nothing about whether the name has an account.
    request.statuscd = 3;
    request.userprofile.username = "ghost@x.org";
    ASSERT_EQ(action(), ExchangeOutcome::Decoded);
    EXPECT_EQ(response.statuscd, 3);
    EXPECT_EQ(response.messagetext.find("If ghost@x.org is the user name of an account"), 0u)
        << response.messagetext;
}

// A refusal of a signed-in request leaves the tool signed in: the service
// names the session in it, the tool keeps its account, and the next request
// works. Over the rate limit the front answers before the session is looked
// up; the tool keeps its own account then.
TEST(ToolSession, RefusalsLeaveTheToolSignedIn)
{
    ServiceProcess service({ "--requests-per-second", "1", "--request-burst", "12" });
    http::HttpClient client;
    client.setHeaders(http::HttpClient::serviceHeaders());
    RecordingHost host;
    TKLEVRequest request;
    TKLEVResponse response;
    std::string responseXml;
    test::ExchangeDriver exchange { client, host, host, request, response, responseXml };
    exchange.setServer("127.0.0.1", service.port());

    request.statuscd = 1;
    request.userprofile = TUserProfile { "", "Ann", "Lee", "ann@x.org", "pw", 0 };
    ASSERT_EQ(exchange.SendActionRequest(SaveXML(request)), ExchangeOutcome::Decoded);
    ASSERT_EQ(response.statuscd, 6) << response.messagetext;
    const std::string session = request.userprofile.guid;
    ASSERT_FALSE(session.empty());

    struct Case
    {
        const char* what;
        int code;
        const char* reportname;
        int expected;
    };
    const Case cases[] = {
        { "add with an empty report name", 20, "", 7 },
        { "print of a report that does not exist", 23, "Nothing", 7 },
        { "registration of the signed-in name", 1, "", 5 },
        { "search without a database", 2, "", 7 },
    };
    auto refreshWorks = [&] {
        request.statuscd = 21;
        host.steps.clear();
        return exchange.SendActionRequest(SaveXML(request)) == ExchangeOutcome::Decoded
            && response.statuscd == 22
            && host.steps == std::vector<std::string> { "reports", "searches", "pending" };
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        request.statuscd = c.code;
        request.reportname = c.reportname;
        request.addpageurl = URLEncode(std::string_view("http://127.0.0.1:1/p"));
        request.requestwebsiteid = 1;
        request.imageguid = "{11111111-2222-3333-4444-555555555555}";
        request.searchlist.clear();
        const ExchangeOutcome sent = c.code == 20 ? exchange.SendAddPageRequest(SaveXML(request))
                                                  : exchange.SendActionRequest(SaveXML(request));
        ASSERT_EQ(sent, ExchangeOutcome::Decoded);
        EXPECT_EQ(response.statuscd, c.expected) << response.messagetext;
        EXPECT_EQ(response.guid, session);
        EXPECT_EQ(request.userprofile.guid, session);
        EXPECT_EQ(request.userprofile.username, "ann@x.org");
        EXPECT_TRUE(refreshWorks()) << response.statuscd << " " << response.messagetext;
    }

    // Spend the rest of the burst; the refusal names no session.
    bool busy = false;
    for (int i = 0; i < 40 && !busy; ++i) {
        request.statuscd = 21;
        ASSERT_EQ(exchange.SendActionRequest(SaveXML(request)), ExchangeOutcome::Decoded);
        busy = response.messagetext.find("Too many requests") != std::string::npos;
    }
    ASSERT_TRUE(busy);
    EXPECT_EQ(response.statuscd, 7);
    EXPECT_EQ(request.userprofile.guid, session);
    EXPECT_EQ(request.userprofile.username, "ann@x.org");
    // A token comes back each second.
    bool worked = false;
    for (int i = 0; i < 50 && !worked; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        worked = refreshWorks();
    }
    EXPECT_TRUE(worked);
}

} // namespace
