// The exchange over HTTPS against a TLS front on loopback whose authority and
// certificates the test makes: a login, certificates that must be refused
// (each with its own text, and with nothing reaching the service), and the
// same through an authenticating proxy that tunnels with CONNECT.

#include "service/Exchange.h"

#include "service/KLEVXml.h"

#include "ExchangeDriver.h"
#include "StandInService.h"
#include "TestCertificates.h"
#include "TestFolder.h"
#include "TlsFront.h"
#include "TunnelProxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace brevant;

namespace {

// Serves as both the host and the follow-up steps. It keeps only the message panel texts, as
// "kind: text", so a test can compare a whole string such as "2: Error Message: ...". Every other
// call does nothing.
class Recorder : public ExchangeHost, public FollowUpSteps
{
public:
    void ShowRequestStatus(const std::string&) override { }
    void HideRequestStatus() override { }
    void ShowMessagePanel(const std::string& text, int kind) override
    {
        messages.push_back(std::to_string(kind) + ": " + text);
    }
    void FillMyReports() override { }
    void FillMySearches() override { }
    void FillPendingPages() override { }
    void StartSearchTimers() override { }
    void NavigateSearchResults() override { }
    void AddPendingPage() override { }

    std::vector<std::string> messages;
};

// A signed-in answer from a service of the old kind, which still echoes the
// password: the tool must not carry it on.
const std::string kLoggedIn
    = "<klevresponse><statuscd>5</statuscd><guid>{G-1}</guid><userprofile><guid>{G-1}</guid>"
      "<firstname>Ann</firstname><lastname>Lee</lastname><username>ann@example.com</username>"
      "<password>s3cret</password><notifyme>0</notifyme></userprofile><message>Welcome</message>"
      "<messagetype>0</messagetype></klevresponse>";

// Polls up to 400 times, 5 ms apart (about two seconds), then checks once more, so the result
// reflects the state at the end even when the loop ran out.
bool waitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 400 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

class SecureExchange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        caFile = authority.writeCertificate(folder / "authority.pem");
        front
            = std::make_unique<test::TlsFront>(service.port(), authority.issue({ "localhost", "127.0.0.1" }));
        client.setTimeout(std::chrono::milliseconds(10000));
        client.setExtraAuthorities(caFile.string());
        exchange.setServer(ParseServiceOrigin("https://localhost:" + std::to_string(front->port()), "test"));
        service.answerEvery(kLoggedIn);
    }

    // The request record is shared with the driver, so whatever the exchange writes into it from
    // an answer carries into the next send, as the first test relies on.
    ExchangeOutcome logIn(const std::string& password)
    {
        request.statuscd = 0;
        request.userprofile.username = "ann@example.com";
        request.userprofile.password = password;
        return exchange.SendActionRequest(SaveXML(request));
    }
    // The host:port text that the certificate messages name and that the proxy sees as its CONNECT
    // target.
    std::string server() const { return "localhost:" + std::to_string(front->port()); }

    test::TestFolder folder { "secure-exchange-" };
    test::TestAuthority authority { "Brevant Test Authority" };
    std::filesystem::path caFile;
    test::StandInService service;
    std::unique_ptr<test::TlsFront> front;

    TKLEVRequest request;
    TKLEVResponse response;
    std::string responseXml;
    http::HttpClient client;
    Recorder host;
    test::ExchangeDriver exchange { client, host, host, request, response, responseXml };
};

TEST_F(SecureExchange, LoginOverHttpsCarriesTheTypedPasswordAndLaterRequestsNone)
{
    ASSERT_EQ(logIn("s3cret"), ExchangeOutcome::Decoded);
    EXPECT_EQ(response.messagetext, "Welcome");
    EXPECT_TRUE(host.messages.empty());
    ASSERT_EQ(service.count(), 1u);
    EXPECT_EQ(service.last().userprofile.password, "s3cret");
    // A single connection passed the front's handshake.
    EXPECT_EQ(front->passed(), 1);

    // The answer's echo of the password is not carried on.
    request.statuscd = 22;
    // The request is sent again without a reset. The guid now comes from the answer, the password
    // must be empty, and it must not appear in the request target either.
    ASSERT_EQ(exchange.SendActionRequest(SaveXML(request)), ExchangeOutcome::Decoded);
    ASSERT_EQ(service.count(), 2u);
    EXPECT_EQ(service.last().userprofile.guid, "{G-1}");
    EXPECT_EQ(service.last().userprofile.password, "");
    EXPECT_EQ(service.targets().back().find("s3cret"), std::string::npos);
}

// One certificate the tool must refuse, and the words that tell the user why.
struct BadCertificate
{
    const char* name;
    std::function<test::KeyAndCertificate(const test::TestAuthority& trusted)> make;
    const char* says; // after "Certificate check failed: the certificate of <server>"
};

// Validity offsets are in seconds: 30L * 86400 is 2,592,000, thirty days, and the L keeps the
// product in long. The first certificate names only another host.
const BadCertificate kBadCertificates[] = {
    { "anotherHostName", [](const test::TestAuthority& a) { return a.issue({ "reports.example.org" }); },
        " is made out for another host name. Nothing was sent." },
    { "expired", [](const test::TestAuthority& a) { return a.issue({ "localhost" }, -30L * 86400, -86400); },
        " has expired. Nothing was sent." },
    { "notValidYet",
        [](const test::TestAuthority& a) { return a.issue({ "localhost" }, 86400, 30L * 86400); },
        " is not valid yet. Nothing was sent." },
    { "unknownAuthority",
        [](const test::TestAuthority&) {
            // Built once on first use and kept for the whole run, so every call issues from the
            // same authority that the client does not trust; the trusted one passed in is ignored.
            static test::TestAuthority stranger("Somebody Else's Authority");
            return stranger.issue({ "localhost" });
        },
        " was issued by an unknown authority. Nothing was sent. An organisation's own authority is added "
        "with BREVANT_REPORT_CA." },
};

// Lets the test framework print a parameter by its name rather than as raw bytes.
void PrintTo(const BadCertificate& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedCertificate : public SecureExchange,
                           public ::testing::WithParamInterface<std::tuple<BadCertificate, bool>>
{
};

TEST_P(RefusedCertificate, IsATransportErrorWithItsTextAndNothingReachesTheService)
{
    // SetUp gave the front a good certificate, so it is swapped here before anything connects.
    const auto& [bad, viaProxy] = GetParam();
    front->setCertificate(bad.make(authority));
    std::unique_ptr<test::TunnelProxy> proxy;
    if (viaProxy) {
        // The proxy password holds a colon, so the credentials must be carried without splitting
        // on it.
        proxy = std::make_unique<test::TunnelProxy>("bob", "pa:ss");
        client.setProxy({ "127.0.0.1", proxy->port(), "bob", "pa:ss" });
    }

    EXPECT_EQ(logIn("s3cret"), ExchangeOutcome::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0],
        "2: Error Message: Certificate check failed: the certificate of " + server() + bad.says);
    EXPECT_EQ(service.count(), 0u);
    EXPECT_EQ(front->passed(), 0);
    // The front counts the refusal once it sees the client go.
    EXPECT_TRUE(waitUntil([&] { return front->refused() >= 1; }));
    if (proxy) {
        EXPECT_EQ(proxy->tunnels(), 1);
        EXPECT_EQ(proxy->lastTarget(), server());
    }
    // There is no second try, over HTTPS or plain HTTP.
    EXPECT_EQ(front->refused() + front->passed(), 1);
}

// Four certificates times two routes gives eight cases, named for example expiredDirect and
// expiredThroughProxy.
INSTANTIATE_TEST_SUITE_P(Certificates, RefusedCertificate,
    ::testing::Combine(::testing::ValuesIn(kBadCertificates), ::testing::Bool()), [](const auto& info) {
        return std::string(std::get<0>(info.param).name)
            + (std::get<1>(info.param) ? "ThroughProxy" : "Direct");
    });

TEST_F(SecureExchange, WithoutTheOrganisationsAuthorityOnlyTheSystemStoreCounts)
{
    // With no extra authority, only the system store counts, and it does not hold the test
    // authority.
    client.setExtraAuthorities("");
    EXPECT_EQ(logIn("s3cret"), ExchangeOutcome::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find(server() + " was issued by an unknown authority."), std::string::npos)
        << host.messages[0];
    EXPECT_EQ(service.count(), 0u);

    // An authority file that holds no certificate is said to be so.
    host.messages.clear();
    // Nothing is ever written to this path in the folder, so it yields no certificate.
    client.setExtraAuthorities((folder / "missing.pem").string());
    EXPECT_EQ(logIn("s3cret"), ExchangeOutcome::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0],
        "2: Error Message: Certificate check failed: the authority file " + (folder / "missing.pem").string()
            + " (BREVANT_REPORT_CA) holds no readable certificate. Nothing was sent.");
    EXPECT_EQ(service.count(), 0u);
}

TEST_F(SecureExchange, LoginThroughTheAuthenticatingProxyTunnels)
{
    test::TunnelProxy proxy("bob", "pa:ss");
    client.setProxy({ "127.0.0.1", proxy.port(), "bob", "wrong" });
    EXPECT_EQ(logIn("s3cret"), ExchangeOutcome::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    // Checks only the start of the text: rfind from position 0 returns 0 just when the message
    // begins with that prefix.
    EXPECT_EQ(host.messages[0].rfind(
                  "2: Error Code: 407 Error Message: HTTP/1.1 407 Proxy Authentication Required", 0),
        0u)
        << host.messages[0];
    EXPECT_EQ(service.count(), 0u);

    client.setProxy({ "127.0.0.1", proxy.port(), "bob", "pa:ss" });
    ASSERT_EQ(logIn("s3cret"), ExchangeOutcome::Decoded);
    EXPECT_EQ(response.messagetext, "Welcome");
    // One tunnel in all: the attempt with the wrong password was refused before any tunnel was
    // opened.
    EXPECT_EQ(proxy.tunnels(), 1);
    EXPECT_EQ(proxy.lastTarget(), server());
    EXPECT_EQ(service.last().userprofile.password, "s3cret");
}

TEST(ServiceAddressFailure, AnAddressThatIsNoServiceAddressSendsNothing)
{
    TKLEVRequest request;
    TKLEVResponse response;
    std::string responseXml;
    http::HttpClient client;
    Recorder host;
    test::ExchangeDriver exchange { client, host, host, request, response, responseXml };
    // The scheme htps is not https, so the address is refused before any connection. The second
    // argument names the setting the address came from and appears in the message.
    exchange.setServer(ParseServiceOrigin("htps://reports.example.org", "BREVANT_REPORT_URL"));
    EXPECT_EQ(exchange.SendActionRequest(SaveXML(request)), ExchangeOutcome::Failed);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0],
        "2: Error Message: The report service address \"htps://reports.example.org\" (BREVANT_REPORT_URL) is "
        "not an address of the form https://host or https://host:port; nothing was sent.");
}

} // namespace
