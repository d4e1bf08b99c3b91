// The fault front does to a client what each of its modes says: the journeys
// that use it can then blame the tool, not the front, for what they see.

#include "FaultFront.h"
#include "LocalServer.h"
#include "platform/http/HttpClient.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

namespace {

using brevant::test::FaultFront;
using brevant::test::FrontMode;
namespace http = brevant::http;

// Not text: a packed answer may hold any byte.
const std::string kServiceBody = std::string("x\x9c\0\x01packed answer\r\n\r\n", 20) + std::string(4000, 'z');

class FaultFrontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service.server().Get("/Action", [this](const httplib::Request& request, httplib::Response& response) {
            seenQuery = request.get_param_value("q");
            response.set_content(kServiceBody, "application/octet-stream");
        });
        service.start();
        client.setTimeout(std::chrono::milliseconds(1000));
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(front.port()) + "/Action?q=abc"; }

    brevant::test::LocalServer service;
    std::string seenQuery;
    FaultFront front { 0 };
    http::HttpClient client;
};

struct FrontCase
{
    FrontMode mode;
    bool reachesService;
    // Checks what the client made of the answer; `error` is empty when the call succeeded.
    std::function<void(const http::Response& answer, const http::HttpClientError* error)> check;
};

void PrintTo(const FrontCase& c, std::ostream* out)
{
    *out << brevant::test::FrontModeName(c.mode);
}

class FrontModes : public FaultFrontTest, public ::testing::WithParamInterface<FrontCase>
{
};

TEST_P(FrontModes, ClientSeesWhatTheModeNames)
{
    const FrontCase& c = GetParam();
    front.setUpstreamPort(service.port());
    front.setMode(c.mode);
    http::Response answer;
    try {
        answer = client.get(url());
        c.check(answer, nullptr);
    } catch (const http::HttpClientError& error) {
        c.check(answer, &error);
    }
    front.releaseHeld();
    EXPECT_EQ(front.requests(c.mode), 1);
    EXPECT_EQ(front.requests(), 1);
    EXPECT_EQ(front.lastTarget(), "/Action?q=abc");
    EXPECT_EQ(seenQuery, c.reachesService ? "abc" : "");
}

INSTANTIATE_TEST_SUITE_P(Modes, FrontModes,
    ::testing::Values(FrontCase { FrontMode::Pass, true,
                          [](const http::Response& answer, const http::HttpClientError* error) {
                              ASSERT_EQ(error, nullptr) << error->what();
                              EXPECT_EQ(answer.status, 200);
                              EXPECT_EQ(answer.body, kServiceBody);
                          } },
        FrontCase { FrontMode::PlainText, false,
            [](const http::Response& answer, const http::HttpClientError* error) {
                ASSERT_EQ(error, nullptr) << error->what();
                EXPECT_EQ(answer.body, FaultFront::kPlainText);
            } },
        FrontCase { FrontMode::CutAnnounced, true,
            [](const http::Response&, const http::HttpClientError* error) {
                ASSERT_NE(dynamic_cast<const http::TcpError*>(error), nullptr);
                EXPECT_EQ(std::string(error->what()),
                    "transfer closed with " + std::to_string(kServiceBody.size() - kServiceBody.size() / 2)
                        + " bytes remaining to read");
            } },
        FrontCase { FrontMode::CutUnannounced, true,
            [](const http::Response& answer, const http::HttpClientError* error) {
                ASSERT_EQ(error, nullptr) << error->what();
                EXPECT_EQ(answer.body, kServiceBody.substr(0, kServiceBody.size() / 2));
            } },
        FrontCase { FrontMode::ServerError, false,
            [](const http::Response&, const http::HttpClientError* error) {
                const auto* status = dynamic_cast<const http::HttpStatusError*>(error);
                ASSERT_NE(status, nullptr);
                EXPECT_EQ(status->status(), 500);
                EXPECT_EQ(status->statusLine(), "HTTP/1.1 500 Internal Server Error");
            } },
        FrontCase { FrontMode::Silent, false,
            [](const http::Response&, const http::HttpClientError* error) {
                const auto* tcp = dynamic_cast<const http::TcpError*>(error);
                ASSERT_NE(tcp, nullptr);
                EXPECT_EQ(tcp->number(), ETIMEDOUT);
            } }),
    [](const auto& info) { return std::string(brevant::test::FrontModeName(info.param.mode)); });

TEST_F(FaultFrontTest, StoppedServiceBehindThePassingFrontIsABadGateway)
{
    const brevant::test::RefusedPort stopped;
    front.setUpstreamPort(stopped.port());
    try {
        client.get(url());
        ADD_FAILURE() << "an answer came through";
    } catch (const http::HttpStatusError& error) {
        EXPECT_EQ(error.status(), 502);
    }
}

} // namespace
