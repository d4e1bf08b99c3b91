#include "platform/http/HttpClient.h"

#include "ForwardProxy.h"
#include "LocalServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

using brevant::http::HttpClient;
using brevant::http::HttpStatusError;
using brevant::http::OtherError;
using brevant::http::TcpError;
using brevant::test::LocalServer;

namespace {

class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler runs on a server thread, so the lock keeps its write to lastRequest apart
        // from the test thread's read after get returns.
        server.server().Get("/hello", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            lastRequest = request;
            response.set_content("hello", "application/octet-stream");
        });
        server.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("not here", "text/plain");
        });
        server.server().Get("/broken", [](const httplib::Request&, httplib::Response& response) {
            response.status = 500;
            response.set_content("broken", "text/plain");
        });
        server.server().Get("/moved",
            [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/hello"); });
        server.server().Get("/loop",
            [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/loop"); });
        server.server().Get("/packed", [](const httplib::Request&, httplib::Response& response) {
            // Bytes that claim a content encoding must still arrive untouched.
            response.set_header("Content-Encoding", "gzip");
            // The length 19 (4 escaped bytes plus the 15 letters) is given explicitly because the
            // literal holds a zero byte, where the const char* constructor would stop.
            response.set_content(
                std::string("\x1f\x8b\x08\x00not really gzip", 19), "application/octet-stream");
        });
        server.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(100000, 'x'), "application/octet-stream");
        });
        // Keeps the server thread here until TearDown opens the gate, so the client gets no answer
        // at all and has to give up on its own timeout.
        server.server().Get("/hang", [this](const httplib::Request&, httplib::Response& response) {
            hang.wait();
            response.set_content("late", "text/plain");
        });
        server.start();
    }

    void TearDown() override
    {
        // Opens the gate first so a /hang handler still waiting can return before the server is
        // stopped.
        hang.open();
        server.stop();
    }

    brevant::test::Gate hang;
    LocalServer server;
    std::mutex mutex;
    httplib::Request lastRequest;
};

TEST_F(HttpClientTest, SendsTheServiceHeaderSetOverHttp10)
{
    HttpClient client;
    // The target carries "%20", and the server's copy must show it unchanged: the client neither
    // decodes nor re-encodes the query.
    const auto response = client.get(server.url("/hello?a%20b"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello");

    std::lock_guard lock(mutex);
    // Checked on the server's record of the request line: the client asks in HTTP/1.0 even though
    // the server answers in 1.1.
    EXPECT_EQ(lastRequest.version, "HTTP/1.0");
    EXPECT_EQ(lastRequest.target, "/hello?a%20b");
    EXPECT_EQ(lastRequest.get_header_value("Accept"),
        "image/gif, image/jpeg, image/pjpeg, image/pjpeg, application/vnd.ms-excel, "
        "application/vnd.ms-powerpoint, application/msword, application/x-ms-application, "
        "application/x-ms-xbap, application/vnd.ms-xpsdocument, application/xaml+xml, "
        "application/x-shockwave-flash, */*");
    EXPECT_EQ(lastRequest.get_header_value("Accept-Charset"), "utf-8");
    EXPECT_EQ(lastRequest.get_header_value("Accept-Encoding"), "gzip, deflate");
    EXPECT_EQ(lastRequest.get_header_value("Accept-Language"), "en-za");
    EXPECT_EQ(
        lastRequest.get_header_value("User-Agent"), "Mozilla/4.0 (compatible; Clever Internet Suite 7.0)");
    EXPECT_EQ(lastRequest.get_header_value("Host"), "127.0.0.1:" + std::to_string(server.port()));
    // Neither connection header is sent, with any value.
    EXPECT_FALSE(lastRequest.has_header("Connection"));
    EXPECT_FALSE(lastRequest.has_header("Proxy-Connection"));
    // Nothing beyond the set above and the Host line (the server adds its
    // own remote/local address entries).
    for (const auto& [name, value] : lastRequest.headers) {
        const bool known = name == "Accept" || name == "Accept-Charset" || name == "Accept-Encoding"
            || name == "Accept-Language" || name == "User-Agent" || name == "Host" || name == "REMOTE_ADDR"
            || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
        EXPECT_TRUE(known) << name << ": " << value;
    }
}

TEST_F(HttpClientTest, DeliversAnEncodedBodyAsSent)
{
    HttpClient client;
    EXPECT_EQ(client.get(server.url("/packed")).body, std::string("\x1f\x8b\x08\x00not really gzip", 19));
}

TEST_F(HttpClientTest, FollowsRedirects)
{
    HttpClient client;
    // /moved answers with a redirect to /hello, so a 200 with "hello" shows the client followed it
    // instead of returning the redirect.
    const auto response = client.get(server.url("/moved"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello");
}

TEST_F(HttpClientTest, EventsArriveInOrderOnTheCallingThread)
{
    HttpClient client;
    std::vector<std::string> seen;
    const auto caller = std::this_thread::get_id();
    bool otherThread = false;
    // Makes one callback per event name; each appends its name and notes if it ran off the test's
    // thread, so one vector and one flag check order and thread for all four events.
    auto note = [&](const char* name) {
        return [&, name] {
            // The "||" keeps the flag set once any event ran on another thread.
            otherThread = otherThread || std::this_thread::get_id() != caller;
            seen.emplace_back(name);
        };
    };
    client.events().onOpen = note("open");
    client.events().onSendRequest = note("send");
    client.events().onReceiveResponse = note("receive");
    client.events().onClose = note("close");
    client.get(server.url("/hello"));
    EXPECT_FALSE(otherThread);
    EXPECT_EQ(seen, (std::vector<std::string> { "open", "send", "receive", "close" }));
}

// One row: the path to request, the status the error must carry and its exact status line.
struct StatusCase
{
    const char* target;
    int status;
    const char* statusLine;
};

// Derives from the fixture so every parameter runs against the same server handlers.
class HttpStatusTest : public HttpClientTest, public ::testing::WithParamInterface<StatusCase>
{
};

TEST_P(HttpStatusTest, AnswersOf400AndAboveAndEndlessRedirectsAreHttpErrors)
{
    HttpClient client;
    // /loop redirects to itself without end; with a limit of 3 the client stops and reports the
    // last 302 as an HttpStatusError.
    client.setMaxRedirects(3);
    try {
        client.get(server.url(GetParam().target));
        FAIL() << "no error";
    } catch (const HttpStatusError& error) {
        EXPECT_EQ(error.status(), GetParam().status);
        EXPECT_EQ(error.statusLine(), GetParam().statusLine);
    }
}

// The name generator drops the leading '/' (target + 1), giving test names "missing", "broken" and
// "loop", since '/' is not allowed in a test name.
INSTANTIATE_TEST_SUITE_P(Cases, HttpStatusTest,
    ::testing::Values(StatusCase { "/missing", 404, "HTTP/1.1 404 Not Found" },
        StatusCase { "/broken", 500, "HTTP/1.1 500 Internal Server Error" },
        StatusCase { "/loop", 302, "HTTP/1.1 302 Found" }),
    [](const auto& info) { return std::string(info.param.target + 1); });

// No fixture: RefusedPort gives a port where nothing listens, and the test expects neither onOpen
// nor onClose to fire when no connection is made.
TEST(HttpClientFailure, RefusedConnectionIsAnOtherErrorWithoutEvents)
{
    HttpClient client;
    int events = 0;
    client.events().onOpen = [&] { ++events; };
    client.events().onClose = [&] { ++events; };
    const brevant::test::RefusedPort refused;
    const std::string url = "http://127.0.0.1:" + std::to_string(refused.port()) + "/Action?x";
    try {
        client.get(url);
        FAIL() << "no error";
    } catch (const OtherError& error) {
        // "onnect" matches both "Connect" and "connect" in the message.
        EXPECT_NE(std::string(error.what()).find("onnect"), std::string::npos) << error.what();
    }
    EXPECT_EQ(events, 0);
}

TEST_F(HttpClientTest, StalledAnswerEndsWithATcpErrorAndKeepsPumping)
{
    HttpClient client;
    // The 1000 ms timeout is what the expected message renders as "1 second".
    client.setTimeout(std::chrono::milliseconds(1000));
    int pumped = 0;
    // pumped above zero shows the client keeps calling the pump while it waits for an answer.
    client.setPump([&] { ++pumped; });
    bool closed = false;
    // onClose still fires after a timeout.
    client.events().onClose = [&] { closed = true; };
    try {
        client.get(server.url("/hang"));
        FAIL() << "no error";
    } catch (const TcpError& error) {
        EXPECT_EQ(error.number(), ETIMEDOUT);
        EXPECT_EQ(std::string(error.what()), "Connection timed out (no answer within 1 second)");
    }
    EXPECT_GT(pumped, 0);
    EXPECT_TRUE(closed);
}

TEST_F(HttpClientTest, OversizedBodyFailsInsteadOfFillingMemory)
{
    HttpClient client;
    // A 1000-byte limit is below the 100000-byte body, so the get throws; raising the limit to
    // exactly 100000 lets the same body through, so a body equal to the limit is accepted.
    client.setMaxBodyBytes(1000);
    EXPECT_THROW(client.get(server.url("/big")), OtherError);
    client.setMaxBodyBytes(100000);
    EXPECT_EQ(client.get(server.url("/big")).body.size(), 100000u);
}

TEST_F(HttpClientTest, ProxyDemandingAuthentication)
{
    // The proxy checks these credentials; the password holds bytes above 0x7F to check that they
    // pass through unchanged.
    brevant::test::ForwardProxy proxy("alice", "s3cr\xC3\xA9t");
    HttpClient client;
    const std::string url = server.url("/hello?q");

    // Empty user and password: the proxy answers 407, which the client raises as HttpStatusError.
    client.setProxy({ "127.0.0.1", proxy.port(), "", "" });
    try {
        client.get(url);
        FAIL() << "no error";
    } catch (const HttpStatusError& error) {
        EXPECT_EQ(error.status(), 407);
    }

    client.setProxy({ "127.0.0.1", proxy.port(), "alice", "wrong" });
    EXPECT_THROW(client.get(url), HttpStatusError);
    // forwarded() counts requests the proxy passed on; both refusals leave it at 0.
    EXPECT_EQ(proxy.forwarded(), 0);

    client.setProxy({ "127.0.0.1", proxy.port(), "alice", "s3cr\xC3\xA9t" });
    EXPECT_EQ(client.get(url).body, "hello");
    EXPECT_EQ(proxy.forwarded(), 1);
    // Through this proxy the request target is the full URL, not just the path.
    EXPECT_EQ(proxy.lastTarget(), url);

    // An empty server name means no proxy at all.
    client.setProxy({ "", proxy.port(), "alice", "s3cr\xC3\xA9t" });
    EXPECT_EQ(client.get(url).body, "hello");
    // The count stays at 1, so this request went straight to the server.
    EXPECT_EQ(proxy.forwarded(), 1);
}

} // namespace
