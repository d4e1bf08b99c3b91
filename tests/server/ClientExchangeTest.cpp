// The tool's own exchange, records and encoders against the running service:
// what the tool actually sends and how it actually reads the answers.

#include "ExchangeDriver.h"
#include "ServiceProcess.h"
#include "platform/http/HttpClient.h"
#include "search/UrlEncode.h"
#include "service/Exchange.h"
#include "service/KLEVXml.h"
#include "service/ResponseRewrite.h"

#include <gtest/gtest.h>
#include <vector>

using namespace brevant;
using brevant::server::clientside::ServiceProcess;

namespace {

// Stands in for the tool's window: status calls are ignored, messages are recorded with their
// kind, and each follow-up step adds a name in the order the exchange runs it.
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
        // Points the exchange at the service process on loopback and gives the client the headers
        // the service expects.
        exchange.setServer("127.0.0.1", service.port());
        client.setHeaders(http::HttpClient::serviceHeaders());
    }

    // Serializes the current request and sends it as an action request.
    ExchangeOutcome action() { return exchange.SendActionRequest(SaveXML(request)); }

    ServiceProcess service;
    http::HttpClient client;
    RecordingHost host;
    TKLEVRequest request;
    TKLEVResponse response;
    std::string responseXml;
    // Declared last because members are built in the order they are declared, so everything it
    // refers to already exists when it is constructed.
    test::ExchangeDriver exchange { client, host, host, request, response, responseXml };
};

TEST_F(ToolExchange, AccountSearchAddPageAndListsAsTheToolSeesThem)
{
    request.statuscd = 1;
    // UTF-8 names and a password holding XML special characters; the later login with the same
    // password shows they arrived unchanged.
    request.userprofile
        = TUserProfile { "", "Jos\xC3\xA9", "M\xC3\xBCller", "jose@x.org", "s3cret & <more>", 1 };
    ASSERT_EQ(action(), ExchangeOutcome::Decoded);
    ASSERT_EQ(response.statuscd, 6) << response.messagetext;
    EXPECT_NE(response.messagetext.find("Jos\xC3\xA9"), std::string::npos); // through the code page
    // A 38-character GUID: 32 hex digits, 4 dashes and 2 braces.
    EXPECT_EQ(request.userprofile.guid.size(), 38u); // copied back
    // The password went with the registration; no later request carries it.
    EXPECT_EQ(request.userprofile.password, "");

    request.statuscd = 2;
    request.searchlist = { TSearchListItem { "EspaceNet", 1, "drill and bit", "", "", 0 },
        TSearchListItem { "Wipo", 2, "drill", "caf\xC3\xA9", "", 0 } };
    // The search list is flattened before it is sent; the later test comment says the nested list
    // form is used for later requests.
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
    // The URL holds a space and an &, which would otherwise break the query string.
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
    // The user name differs in case from the one registered, and login is still expected to
    // succeed.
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

    // Changes a profile field; the test checks that the new first name is still there after the
    // answer is read.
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
    // A GUID the service does not know; the refusal (code 7) also clears the GUID that the tool
    // holds.
    request.userprofile.guid = "{DEADBEEF-0000-0000-0000-000000000000}";
    ASSERT_EQ(action(), ExchangeOutcome::Decoded);
    EXPECT_EQ(response.statuscd, 7);
    EXPECT_TRUE(request.userprofile.guid.empty()); // the refusal names no account

    // A reminder tells nothing about whether the name has an account.
    request.statuscd = 3;
    request.userprofile.username = "ghost@x.org";
    ASSERT_EQ(action(), ExchangeOutcome::Decoded);
    EXPECT_EQ(response.statuscd, 3);
    // The answer must begin with the conditional phrase, so it reads the same whether or not the
    // account exists.
    EXPECT_EQ(response.messagetext.find("If ghost@x.org is the user name of an account"), 0u)
        << response.messagetext;
}

} // namespace
