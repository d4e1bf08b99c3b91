// What the client offers a proxy that asks for credentials, over a CONNECT
// tunnel to an https:// server: the password goes as Basic (readable by the
// proxy) only when Basic is all the proxy asks for.

#include "platform/http/HttpClient.h"

#include "LocalServer.h"
#include "TestCertificates.h"
#include "TestFolder.h"
#include "TlsFront.h"
#include "TunnelProxy.h"

#include <gtest/gtest.h>

#include <memory>

using brevant::http::HttpClient;
using brevant::http::HttpStatusError;

namespace {

struct ProxyOffer
{
    const char* name;
    std::vector<std::string> challenges;
    bool basicSent; // the client answers with the password as Basic
};

void PrintTo(const ProxyOffer& offer, std::ostream* out)
{
    *out << offer.name;
}

class ProxyAuthentication : public ::testing::TestWithParam<ProxyOffer>
{
protected:
    void SetUp() override
    {
        site.server().Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("hello", "application/octet-stream");
        });
        site.start();
        front = std::make_unique<brevant::test::TlsFront>(site.port(), authority.issue({ "localhost" }));
        client.setExtraAuthorities(authority.writeCertificate(folder / "authority.pem").string());
        client.setTimeout(std::chrono::milliseconds(10000));
    }
    std::string url() const { return "https://localhost:" + std::to_string(front->port()) + "/hello"; }

    brevant::test::TestFolder folder { "proxy-auth-" };
    brevant::test::TestAuthority authority { "Proxy Test Authority" };
    brevant::test::LocalServer site;
    std::unique_ptr<brevant::test::TlsFront> front;
    HttpClient client;
};

TEST_P(ProxyAuthentication, BasicOnlyWhenTheProxyAsksForNothingElse)
{
    const ProxyOffer& offer = GetParam();
    brevant::test::TunnelProxy proxy("bob", "pa:ss", offer.challenges);
    client.setProxy({ "127.0.0.1", proxy.port(), "bob", "pa:ss" });
    const std::string basic = "Basic " + brevant::test::Base64("bob:pa:ss");

    if (offer.basicSent) {
        EXPECT_EQ(client.get(url()).body, "hello");
        // The first round offers nothing readable; Basic follows the proxy's answer.
        EXPECT_EQ(proxy.authorizations(), (std::vector<std::string> { "", basic }));
        // Known now: the next call goes in one round.
        EXPECT_EQ(client.get(url()).body, "hello");
        EXPECT_EQ(proxy.authorizations().size(), 3u);
        EXPECT_EQ(proxy.authorizations().back(), basic);
        EXPECT_EQ(proxy.tunnels(), 2);
        return;
    }
    try {
        client.get(url());
        FAIL() << "the proxy let the call through";
    } catch (const HttpStatusError& error) {
        EXPECT_EQ(error.status(), 407);
    } catch (const brevant::http::HttpClientError& error) {
        // A scheme libcurl tries and the proxy cannot check ends as the
        // proxy ends the connection; either way the call fails.
        SUCCEED() << error.what();
    }
    EXPECT_EQ(proxy.tunnels(), 0);
    for (const std::string& sent : proxy.authorizations())
        EXPECT_EQ(sent.rfind("Basic", 0), std::string::npos) << sent;
}

INSTANTIATE_TEST_SUITE_P(Offers, ProxyAuthentication,
    ::testing::Values(ProxyOffer { "basicAlone", { "Basic realm=\"corp\"" }, true },
        ProxyOffer { "basicTwice", { "Basic realm=\"a\"", "basic realm=\"b\"" }, true },
        ProxyOffer { "digestAndBasic",
            { "Digest realm=\"corp\", nonce=\"6f1b\", qop=\"auth\", algorithm=MD5", "Basic realm=\"corp\"" },
            false },
        ProxyOffer { "unknownAndBasic", { "Bearer realm=\"corp\"", "Basic realm=\"corp\"" }, false },
        ProxyOffer { "basicAfterNegotiate", { "Negotiate", "Basic realm=\"corp\"" }, false }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
