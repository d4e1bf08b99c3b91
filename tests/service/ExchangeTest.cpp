/*
 * Runs the request/answer exchange against a local HTTP server that returns zlib-packed answer
 * bytes. The tests check what the exchange shows its host, what it copies back into the request
 * record, and which follow-up steps it names or runs. RecordingHost implements both host
 * interfaces and logs each call as a string, so a test can compare call order exactly. The fixture
 * wires one client, one host and one pair of request/response records into an ExchangeDriver. One
 * test instead gives a bare Exchange fresh records on each call, to show that it only names steps.
 * Parameterised suites cover short answers and the unpacker's errors.
 */
#include "service/Exchange.h"

#include "service/KLEVXml.h"

#include "ExchangeDriver.h"
#include "ForwardProxy.h"
#include "LocalServer.h"
#include "PackAnswer.h"
#include "StandInService.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace brevant;
using brevant::test::LocalServer;

using brevant::test::PackAnswer;

namespace {

// Ends every error message the host is shown on a failed call; tests compare the tail of the
// message with it for HTTP error codes, refused connections and timeouts alike.
const std::string kAdvice
    = " If you make use of a proxy server, please enter the proxy server settings on the \"Settings\" tab.";

// Records what the exchange asks of the form, in order.
class RecordingHost : public ExchangeHost, public FollowUpSteps
{
public:
    // Keeps a reference rather than a copy, so the Fill counts read the response record as it is
    // when each step is called; the fixture declares response before host so the reference is
    // bound to a constructed object.
    explicit RecordingHost(const TKLEVResponse& response)
        : response_(response)
    { }
    void ShowRequestStatus(const std::string& text) override { log.push_back("status: " + text); }
    void HideRequestStatus() override { log.push_back("hide status"); }
    void ShowMessagePanel(const std::string& text, int kind) override
    {
        // The kind is logged as given; every error these tests provoke is expected as kind 2.
        log.push_back("message " + std::to_string(kind) + ": " + text);
    }
    void FillMyReports() override
    {
        // Logging the list size proves the step runs after decoding: with kListAnswer this logs
        // "FillMyReports 2" because the answer holds two viewdownloadreports entries.
        log.push_back("FillMyReports " + std::to_string(response_.viewdownloadreports.size()));
    }
    void FillMySearches() override
    {
        log.push_back("FillMySearches " + std::to_string(response_.viewmysearches.size()));
    }
    void FillPendingPages() override
    {
        log.push_back("FillPendingPages " + std::to_string(response_.pendingimages.size()));
    }
    void StartSearchTimers() override
    {
        log.push_back("StartSearchTimers " + std::to_string(response_.searchtimes.size()));
    }
    void NavigateSearchResults() override { log.push_back("NavigateSearchResults"); }
    void AddPendingPage() override { log.push_back("AddPendingPage"); }

    // The entries that are not status texts.
    std::vector<std::string> steps() const
    {
        std::vector<std::string> out;
        for (const auto& entry : log) {
            // rfind at position 0 is a prefix test, so every entry starting "status: " and the
            // exact "hide status" are dropped, while message-panel and step entries stay.
            if (entry.rfind("status: ", 0) != 0 && entry != "hide status")
                out.push_back(entry);
        }
        return out;
    }

    std::vector<std::string> log;

private:
    const TKLEVResponse& response_;
};

// Code 5 with a guid, a search guid, a full profile that includes a password, two report rows, one
// search row and one pending page, so the three fill steps log the counts 2, 1 and 1.
const std::string kListAnswer
    = "<klevresponse><statuscd>5</statuscd><guid>G-1</guid><searchguid>S-1</searchguid>"
      "<userprofile><guid>G-1</guid><firstname>Ann</firstname><lastname>Lee</lastname>"
      "<username>ann@example.com</username><password>pw</password>"
      "<notifyme>0</notifyme></userprofile>"
      "<message>Welcome back</message><messagetype>0</messagetype>"
      "<viewdownloadreports><searchguid>S-1</searchguid><usersid>7</usersid>"
      "<reportname>Pumps</reportname><date>01/02/2024</date></viewdownloadreports>"
      "<viewdownloadreports><searchguid>S-2</searchguid><usersid>7</usersid>"
      "<reportname>Valves</reportname><date>03/02/2024</date></viewdownloadreports>"
      "<viewmysearches><websitename>Wipo</websitename><websiteid>2</websiteid>"
      "<title>pump</title><searchguid>S-1</searchguid></viewmysearches>"
      "<pendingimages><websiteid>2</websiteid><imageguid>{I}</imageguid>"
      "<reportname>Pumps</reportname><status>0</status></pendingimages>"
      "</klevresponse>";

// Code 9 with two searchtimes entries and the search guid S-NEW; the entries come before statuscd,
// and the tests still read code 9 and both entries.
const std::string kSearchTimesAnswer
    = "<klevresponse><searchtimes><websitename>Wipo</websitename><websiteid>2</websiteid>"
      "<averagetime>12</averagetime></searchtimes><searchtimes><websitename>EspaceNet</websitename>"
      "<websiteid>1</websiteid><averagetime>4</averagetime></searchtimes><statuscd>9</statuscd><guid>G-1</"
      "guid>"
      "<searchguid>S-NEW</searchguid><message>Searching</message><messagetype>0</messagetype></klevresponse>";

class ExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test aims the exchange at the service's port; only the stalled-server test lowers
        // the timeout, to 1 s.
        exchange.setServer("127.0.0.1", service.port());
        client.setTimeout(std::chrono::milliseconds(5000));
    }

    // Sets the body and HTTP status for the next request; bodies are sent exactly as given, so a
    // test packs them with PackAnswer when it wants a decodable answer.
    void answerWith(std::string bytes, int code = 200) { service.answerBytes(std::move(bytes), code); }

    std::string lastTarget()
    {
        const auto targets = service.targets();
        // Path and query of the most recent request the service received, or an empty string if
        // none has arrived.
        return targets.empty() ? std::string() : targets.back();
    }

    // Declared first, so it is destroyed last, after the client and driver that talk to it.
    test::StandInService service;

    TKLEVRequest request;
    TKLEVResponse response;
    std::string responseXml;
    http::HttpClient client;
    // Member order matters: host binds to response, and the driver binds to every record above it,
    // passed host once as ExchangeHost and once as FollowUpSteps.
    RecordingHost host { response };
    test::ExchangeDriver exchange { client, host, host, request, response, responseXml };
};

TEST_F(ExchangeTest, LoginRequestTravelsAsTheEncodedDocument)
{
    request.statuscd = 0;
    request.userprofile.username = "ann@example.com";
    request.userprofile.password = "p w&1";
    answerWith(
        PackAnswer("<klevresponse><statuscd>4</statuscd><message>Unknown user</message></klevresponse>"));

    // The whole request document travels in the query after /Action?; every character except
    // letters and digits is percent-encoded, including '.', and the password's '&' is first
    // XML-escaped to &amp; and then encoded.
    EXPECT_EQ(exchange.SendActionRequest(SaveXML(request)), ExchangeOutcome::Decoded);
    EXPECT_EQ(lastTarget(),
        "/Action?%3Cdata%20PropFormat%3D%22node%22%3E%3CTKLEVRequest%3E%3Cstatuscd%3E0%3C%2Fstatuscd%3E"
        "%3Crequestwebsiteid%3E0%3C%2Frequestwebsiteid%3E%3Cuserprofile%3E%3Cusername%3Eann%40example%2Ecom"
        "%3C%2Fusername%3E%3Cpassword%3Ep%20w%26amp%3B1%3C%2Fpassword%3E%3Cnotifyme%3E0%3C%2Fnotifyme%3E"
        "%3C%2Fuserprofile%3E%3C%2FTKLEVRequest%3E%3C%2Fdata%3E");
    EXPECT_EQ(response.statuscd, 4);
    EXPECT_EQ(response.messagetext, "Unknown user");
    // The full status sequence of a call that gets an answer, ending in hide status; code 4 names
    // no follow-up steps, so nothing else is logged.
    EXPECT_EQ(host.log,
        (std::vector<std::string> { "status: Connecting to server...", "status: Connected to server",
            "status: Sending request to server...", "status: Receiving response from server...",
            "status: Connection closed", "status: Closing connection to server...", "hide status" }));
}

TEST_F(ExchangeTest, ListAnswerIsReadTwiceThenFillsTheThreeTablesInOrder)
{
    request.searchguid = "S-OLD";
    answerWith(PackAnswer(kListAnswer));
    // Code 5 to this request is a list answer, and the three fills run in this fixed order.
    EXPECT_EQ(exchange.SendActionRequest(SaveXML(request)), ExchangeOutcome::Decoded);
    EXPECT_EQ(host.steps(),
        (std::vector<std::string> { "FillMyReports 2", "FillMySearches 1", "FillPendingPages 1" }));
    EXPECT_EQ(response.viewdownloadreports[1].reportname, "Valves");
    EXPECT_EQ(response.messagetext, "Welcome back");
    // The stored text is the rewritten answer, in which each list entry is wrapped in an <o>
    // element, not the raw bytes received.
    EXPECT_NE(responseXml.find("<viewdownloadreports><o>"), std::string::npos);

    // The account and the search travel back with the next request.
    EXPECT_EQ(request.userprofile.guid, "G-1");
    EXPECT_EQ(request.userprofile.firstname, "Ann");
    EXPECT_EQ(request.userprofile.lastname, "Lee");
    EXPECT_EQ(request.userprofile.username, "ann@example.com");
    // Not the password, though the answer echoes one: it went with the login.
    EXPECT_EQ(request.userprofile.password, "");
    EXPECT_EQ(request.statuscd, 5);
    // The answer's non-empty search guid replaces S-OLD, and its code replaces the request's.
    EXPECT_EQ(request.searchguid, "S-1");
}

TEST_F(ExchangeTest, SearchTimesAnswerStartsTheTimersThenNavigates)
{
    request.searchguid = "S-OLD";
    answerWith(PackAnswer(kSearchTimesAnswer));
    EXPECT_EQ(exchange.SendActionRequest(SaveXML(request)), ExchangeOutcome::Decoded);
    // Code 9 names two steps, and the timers start before navigation; the logged 2 is read from
    // the response when the step is called.
    EXPECT_EQ(host.steps(), (std::vector<std::string> { "StartSearchTimers 2", "NavigateSearchResults" }));
    ASSERT_EQ(response.searchtimes.size(), 2u);
    EXPECT_EQ(response.searchtimes[0].averagetime, 12u);
    EXPECT_EQ(request.searchguid, "S-NEW");
    EXPECT_EQ(request.statuscd, 9);
}

// The exchange itself only reads: it names the steps and leaves them to its
// caller, and it works on whatever records each call passes.
TEST_F(ExchangeTest, ResultNamesTheAnswersCodeAndStepsWithoutRunningThem)
{
    // A bare Exchange owns no records: each call is handed a request, a response and a text to
    // fill, and returns the outcome, the answer's code and the follow-ups without running them.
    Exchange bare(client, host);
    bare.setServer("127.0.0.1", service.port());
    struct Case
    {
        const char* what;
        std::string answer;
        std::int32_t code;
        std::vector<FollowUp> steps;
    };
    const Case cases[] = {
        { "list answer", kListAnswer, 5,
            { FollowUp::FillMyReports, FollowUp::FillMySearches, FollowUp::FillPendingPages } },
        { "search times", kSearchTimesAnswer, 9,
            { FollowUp::StartSearchTimers, FollowUp::NavigateSearchResults } },
        { "other code", "<klevresponse><statuscd>24</statuscd></klevresponse>", 24, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TKLEVRequest ownRequest;
        TKLEVResponse ownResponse;
        std::string ownXml;
        answerWith(PackAnswer(c.answer));
        const ExchangeResult result
            = bare.SendActionRequest(SaveXML(ownRequest), { ownRequest, ownResponse, ownXml });
        EXPECT_EQ(result.outcome, ExchangeOutcome::Decoded);
        EXPECT_EQ(result.statuscd, c.code);
        EXPECT_EQ(result.followUps, c.steps);
        EXPECT_EQ(ownResponse.statuscd, c.code);
        // The copy of the code back into the request happens in Exchange itself, not only in the
        // driver.
        EXPECT_EQ(ownRequest.statuscd, c.code);
        EXPECT_FALSE(ownXml.empty());
    }
    // No step ran through the host, and the fixture's own records stayed as they were.
    EXPECT_TRUE(host.steps().empty());
    EXPECT_EQ(response.statuscd, 0) << "the fixture's records were not touched";

    answerWith(PackAnswer("<klevresponse><statuscd>7</statuscd></klevresponse>"));
    TKLEVRequest ownRequest;
    TKLEVResponse ownResponse;
    std::string ownXml;
    // On the add-page path a decoded answer names AddPendingPage, here with code 7.
    EXPECT_EQ(bare.SendAddPageRequest(SaveXML(ownRequest), { ownRequest, ownResponse, ownXml }).followUps,
        std::vector<FollowUp> { FollowUp::AddPendingPage });
    // A four-byte body counts as no answer: the outcome is NoAnswer, the code is kAbsentInteger
    // and no steps are named.
    answerWith("tiny");
    const ExchangeResult none
        = bare.SendAddPageRequest(SaveXML(ownRequest), { ownRequest, ownResponse, ownXml });
    EXPECT_EQ(none.outcome, ExchangeOutcome::NoAnswer);
    EXPECT_EQ(none.statuscd, kAbsentInteger);
    EXPECT_TRUE(none.followUps.empty());
}

// An answer without a session guid is no word on the account: the request
// keeps its session and profile (a refusal must not sign the user out, and
// the profile in the response record may be an earlier answer's). An answer
// with one is copied back whole.
TEST_F(ExchangeTest, OnlyAnAnswerWithASessionChangesTheAccount)
{
    const std::string profile
        = "<userprofile><guid>G-2</guid><firstname>Bo</firstname><lastname>Berg</lastname>"
          "<username>bo@x.org</username><password>pw2</password></userprofile>";
    struct Case
    {
        const char* what;
        std::string answer;
        const char* guid;
        const char* username;
    };
    const Case cases[] = {
        { "refusal without guid or profile", "<statuscd>7</statuscd><message>No name</message>", "G-1",
            "ann@x.org" },
        { "profile without guid", "<statuscd>7</statuscd>" + profile, "G-1", "ann@x.org" },
        { "empty guid", "<statuscd>22</statuscd><guid></guid>" + profile, "G-1", "ann@x.org" },
        { "guid and profile", "<statuscd>22</statuscd><guid>G-2</guid>" + profile, "G-2", "bo@x.org" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same request; the braces fill guid, first name, last name,
        // username, password and notifyme, in that order, as the assertions below confirm.
        request = {};
        request.userprofile = { "G-1", "Ann", "Lee", "ann@x.org", "pw", 1 };
        request.statuscd = 21;
        // An earlier answer's profile is still in the response record.
        response.userprofile = { "G-9", "Old", "One", "old@x.org", "old", 0 };
        // Only a non-empty guid replaces the request's session and profile; as the third case
        // shows, an empty <guid></guid> counts as absent.
        answerWith(PackAnswer("<klevresponse>" + c.answer + "</klevresponse>"));
        EXPECT_EQ(exchange.SendActionRequest(SaveXML(request)), ExchangeOutcome::Decoded);
        EXPECT_EQ(request.userprofile.guid, c.guid);
        EXPECT_EQ(request.userprofile.username, c.username);
        // The password travels only with the call that carried it.
        EXPECT_EQ(request.userprofile.password, "");
        // notifyme stays 1 in every case, including the one that takes the answer's profile, which
        // has no notifyme element.
        EXPECT_EQ(request.userprofile.notifyme, 1);
        // The answer's code is copied back in every case.
        EXPECT_EQ(request.statuscd, response.statuscd);
    }
}

// Code 5 means "logged in" only as the answer to a login; to a registration
// it is a refusal and carries no lists to refill.
TEST_F(ExchangeTest, RefusedRegistrationRefillsNothing)
{
    // Request code 1 is the registration: the same code-5 answer names no fills for it, while 0
    // and 21 still get all three.
    for (const int asked : { 0, 1, 21 }) {
        SCOPED_TRACE(asked);
        // The host and records persist across iterations, so the log is cleared for each case.
        host.log.clear();
        request.statuscd = asked;
        answerWith(PackAnswer(kListAnswer));
        EXPECT_EQ(exchange.SendActionRequest(SaveXML(request)), ExchangeOutcome::Decoded);
        const std::vector<std::string> fills { "FillMyReports 2", "FillMySearches 1", "FillPendingPages 1" };
        EXPECT_EQ(host.steps(), asked == 1 ? std::vector<std::string> {} : fills);
    }
}

TEST_F(ExchangeTest, EmptySearchIdentifierKeepsTheRequestsOne)
{
    request.searchguid = "S-OLD";
    request.userprofile.guid = "G-OLD";
    // The empty search guid keeps S-OLD while the non-empty guid G-2 still replaces the session;
    // code 24 names no steps.
    answerWith(PackAnswer("<klevresponse><statuscd>24</statuscd><guid>G-2</guid><searchguid></searchguid>"
                          "<message>Saved</message></klevresponse>"));
    EXPECT_EQ(exchange.SendActionRequest(SaveXML(request)), ExchangeOutcome::Decoded);
    EXPECT_EQ(request.searchguid, "S-OLD");
    EXPECT_EQ(request.userprofile.guid, "G-2");
    EXPECT_EQ(request.statuscd, 24);
    EXPECT_TRUE(host.steps().empty());
}

TEST_F(ExchangeTest, AnswerTextIsWindows1252)
{
    answerWith(PackAnswer(
        "<klevresponse><statuscd>3</statuscd><message>R\xE9sum\xE9 \x80</message></klevresponse>"));
    exchange.SendActionRequest(SaveXML(request));
    // The answer bytes are read as Windows-1252 and stored as UTF-8, so each one-byte accented
    // letter becomes two bytes and 0x80 becomes three.
    EXPECT_EQ(response.messagetext, "R\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC");
}

// ignored is true when the body is short enough to count as no answer; when it is false the body
// reaches the unpacker and fails its header check.
struct ShortAnswer
{
    const char* name;
    std::string body;
    bool ignored;
};

class ShortAnswerTest : public ExchangeTest, public ::testing::WithParamInterface<ShortAnswer>
{
};

TEST_P(ShortAnswerTest, FourBytesAreIgnoredFiveAreUnpacked)
{
    // A decoded list answer fills the records first, so the test can show that a short answer
    // clears the response and leaves the request unchanged.
    answerWith(PackAnswer(kListAnswer));
    exchange.SendActionRequest(SaveXML(request));
    const TKLEVRequest before = request;
    host.log.clear();

    answerWith(GetParam().body);
    // Bodies of at most four bytes, here empty and four, give NoAnswer with no steps; five or more
    // bytes, plain text included, are unpacked and throw AnswerError.
    if (GetParam().ignored) {
        EXPECT_EQ(exchange.SendActionRequest(SaveXML(request)), ExchangeOutcome::NoAnswer);
        EXPECT_TRUE(host.steps().empty());
    } else {
        try {
            exchange.SendActionRequest(SaveXML(request));
            FAIL() << "no error";
        } catch (const AnswerError& error) {
            EXPECT_EQ(std::string(error.what()), "Error - invalid header");
        }
        // Even when the call throws, hiding the status is the last thing logged.
        EXPECT_EQ(host.log.back(), "hide status");
    }
    EXPECT_EQ(request, before);
    // The earlier answer can no longer pass for this one.
    EXPECT_EQ(response.statuscd, kAbsentInteger);
    EXPECT_EQ(response.messagetext, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortAnswerTest,
    ::testing::Values(ShortAnswer { "empty", "", true },
        ShortAnswer { "fourBytes", std::string("x\x9c\x03\x00", 4), true },
        ShortAnswer { "fiveBytes", "hello", false },
        ShortAnswer { "plainText", "<klevresponse><statuscd>5</statuscd></klevresponse>", false }),
    [](const auto& info) { return info.param.name; });

TEST_F(ExchangeTest, NotFoundShowsCodeAndStatusLine)
{
    answerWith(PackAnswer(kListAnswer));
    exchange.SendActionRequest(SaveXML(request));
    host.log.clear();

    // Any non-200 status means Failed, whatever the body, even one long enough to unpack; the
    // message carries the code and the status line.
    answerWith("no such page, but long enough to be decoded", 404);
    EXPECT_EQ(exchange.SendActionRequest(SaveXML(request)), ExchangeOutcome::Failed);
    // Order matters: the status is closed and hidden before the error panel is shown.
    EXPECT_EQ(host.log.back(), "message 2: Error Code: 404 Error Message: HTTP/1.1 404 Not Found" + kAdvice);
    EXPECT_EQ(host.log[host.log.size() - 2], "hide status");
    EXPECT_EQ(host.log[host.log.size() - 3], "status: Closing connection to server...");
    // The failed call clears the earlier answer's code and text.
    EXPECT_EQ(response.statuscd, kAbsentInteger);
    EXPECT_EQ(responseXml, "");
}

// No fixture is needed: RefusedPort supplies a port where nothing accepts, so the connection
// itself fails.
TEST(ExchangeFailure, RefusedConnectionShowsTheErrorText)
{
    TKLEVRequest request;
    TKLEVResponse response;
    std::string xml;
    http::HttpClient client;
    RecordingHost host(response);
    test::ExchangeDriver exchange(client, host, host, request, response, xml);
    const brevant::test::RefusedPort refused;
    exchange.setServer("127.0.0.1", refused.port());
    EXPECT_EQ(exchange.SendAddPageRequest(SaveXML(request)), ExchangeOutcome::Failed);
    const std::string& message = host.log.back();
    // With no HTTP status, the message starts straight at "Error Message:" with no "Error Code:"
    // part.
    EXPECT_EQ(message.rfind("message 2: Error Message: ", 0), 0u) << message;
    // "onnect" matches both "Connect" and "connect" in the client's error text.
    EXPECT_NE(message.find("onnect"), std::string::npos) << message;
    EXPECT_EQ(message.substr(message.size() - kAdvice.size()), kAdvice);
    EXPECT_EQ(host.log[host.log.size() - 2], "hide status");
}

TEST_F(ExchangeTest, StalledServerShowsNumberedError)
{
    test::Gate gate;
    LocalServer silent;
    silent.server().Get("/Action", [&](const httplib::Request&, httplib::Response& r) {
        // The handler blocks until the gate opens, so the 1 s client timeout expires first.
        gate.wait();
        r.set_content("late", "application/octet-stream");
    });
    silent.start();
    exchange.setServer("127.0.0.1", silent.port());
    client.setTimeout(std::chrono::milliseconds(1000));
    EXPECT_EQ(exchange.SendActionRequest(SaveXML(request)), ExchangeOutcome::Failed);
    // The gate opens before stop so that the blocked handler can finish and the server can shut
    // down.
    gate.open();
    silent.stop();
    const std::string& message = host.log.back();
    // After a timeout the message still has the "Error Code:" form; only its shape is checked, not
    // the number.
    EXPECT_EQ(message.rfind("message 2: Error Code: ", 0), 0u) << message;
    EXPECT_NE(message.find(" Error Message: "), std::string::npos) << message;
    EXPECT_EQ(message.substr(message.size() - kAdvice.size()), kAdvice);
}

TEST_F(ExchangeTest, AddPageRunsThePendingStepOnlyAfterADecodedAnswer)
{
    answerWith(PackAnswer("<klevresponse><statuscd>5</statuscd><message>Queued</message></klevresponse>"));
    EXPECT_EQ(exchange.SendAddPageRequest(SaveXML(request)), ExchangeOutcome::Decoded);
    // rfind at position 0 tests for the prefix, so the request went to /AddPage carrying the
    // encoded document.
    EXPECT_NE(lastTarget().rfind("/AddPage?%3Cdata", 0), std::string::npos);
    // Code 5 on the add-page path is not a list answer.
    EXPECT_EQ(host.steps(), (std::vector<std::string> { "AddPendingPage" }));

    host.log.clear();
    answerWith("four");
    EXPECT_EQ(exchange.SendAddPageRequest(SaveXML(request)), ExchangeOutcome::NoAnswer);
    // A four-byte body (NoAnswer) and a 500 status (Failed) both leave out the pending-page step.
    answerWith("gone", 500);
    EXPECT_EQ(exchange.SendAddPageRequest(SaveXML(request)), ExchangeOutcome::Failed);
    for (const auto& step : host.steps())
        EXPECT_EQ(step.find("AddPendingPage"), std::string::npos);
}

TEST_F(ExchangeTest, BadIntegerEndsTheCallBeforeTheCopyBack)
{
    request.userprofile.guid = "G-OLD";
    // "5x" is not an integer, so decoding throws XmlError before any copy-back, and the request
    // keeps G-OLD.
    answerWith(PackAnswer("<klevresponse><statuscd>5x</statuscd><guid>G-NEW</guid></klevresponse>"));
    try {
        exchange.SendActionRequest(SaveXML(request));
        FAIL() << "no error";
    } catch (const XmlError& error) {
        EXPECT_EQ(std::string(error.what()), "Load XML Invalid integer value (5x).");
    }
    EXPECT_EQ(request.userprofile.guid, "G-OLD");
    // The status display is still hidden after the decode error.
    EXPECT_EQ(host.log.back(), "hide status");
    EXPECT_TRUE(host.steps().empty());
}

TEST_F(ExchangeTest, HugeUnpackedAnswerIsStopped)
{
    // About 100 KB that would unpack to 100 MiB.
    z_stream stream {};
    // Level 9 compression keeps 100 MiB of zeros far below the 200000-byte limit checked below.
    deflateInit(&stream, 9);
    const std::string zeros(1 << 20, '\0');
    std::string packed;
    char chunk[65536];
    for (int i = 0; i < 100; ++i) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = static_cast<uInt>(zeros.size());
        // Z_FINISH goes only with the last 1 MiB pass, so the chunks form one stream.
        const int flush = i == 99 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(chunk);
            stream.avail_out = sizeof chunk;
            deflate(&stream, flush);
            packed.append(chunk, sizeof chunk - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    ASSERT_LT(packed.size(), 200000u);

    answerWith(packed);
    try {
        exchange.SendActionRequest(SaveXML(request));
        FAIL() << "no error";
    } catch (const AnswerError& error) {
        // 100 MiB is over the 64 MiB limit that the unpacker names in its error.
        EXPECT_NE(std::string(error.what()).find("64 MiB"), std::string::npos) << error.what();
    }
}

struct InflateCase
{
    const char* name;
    std::string body;
    const char* error; // empty: unpacks to "abc"
};

class InflateTest : public ::testing::TestWithParam<InflateCase>
{
};

TEST_P(InflateTest, UnpacksOrNamesTheFault)
{
    // An empty expected error means the body must unpack to "abc".
    if (std::string(GetParam().error).empty()) {
        EXPECT_EQ(InflateAnswer(GetParam().body), "abc");
        return;
    }
    try {
        InflateAnswer(GetParam().body);
        FAIL() << "no error";
    } catch (const AnswerError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InflateTest,
    ::testing::Values(InflateCase { "whole", PackAnswer("abc"), "" },
        InflateCase { "trailingBytesIgnored", PackAnswer("abc") + "junk", "" },
        InflateCase { "oneByte", "x", "Error - invalid header" },
        InflateCase { "headerNotMultipleOf31", "x\x9d\x4b\x4c\x4a\x06\x00", "Error - invalid header" },
        InflateCase {
            "truncated", PackAnswer("abc").substr(0, 6), "Error - the answer ends before its packed data" },
        InflateCase { "badChecksum",
            [] {
                const std::string p = PackAnswer("abc");
                // The last four bytes of a zlib stream are its checksum, so overwriting them keeps
                // the data readable but fails the check.
                return p.substr(0, p.size() - 4) + "\xff\xff\xff\xff";
            }(),
            "Error - incorrect data check" }),
    [](const auto& info) { return info.param.name; });

TEST_F(ExchangeTest, ProxyDemandingAuthentication)
{
    // The proxy requires user bob with a password containing a colon, so the credentials must be
    // sent without splitting on ':'.
    brevant::test::ForwardProxy proxy("bob", "pa:ss");
    answerWith(PackAnswer("<klevresponse><statuscd>3</statuscd><message>Sent</message></klevresponse>"));

    client.setProxy({ "127.0.0.1", proxy.port(), "bob", "wrong" });
    // A rejected proxy login is reported like any HTTP failure, with code 407 and its status line.
    EXPECT_EQ(exchange.SendActionRequest(SaveXML(request)), ExchangeOutcome::Failed);
    EXPECT_EQ(host.log.back(),
        "message 2: Error Code: 407 Error Message: HTTP/1.1 407 Proxy Authentication Required" + kAdvice);

    client.setProxy({ "127.0.0.1", proxy.port(), "bob", "pa:ss" });
    EXPECT_EQ(exchange.SendActionRequest(SaveXML(request)), ExchangeOutcome::Decoded);
    EXPECT_EQ(response.messagetext, "Sent");
    // Only the second request was forwarded; the proxy stopped the first.
    EXPECT_EQ(proxy.forwarded(), 1);
    // The proxy receives the service's absolute URL, not just the path.
    EXPECT_EQ(proxy.lastTarget().rfind(service.url("/Action?%3Cdata"), 0), 0u);
}

} // namespace
