// The service as a hostile or careless crowd meets it: slow senders, huge
// headers, too many connections or requests from one address, and login
// guessing. Everything runs on loopback; other loopback addresses
// (127.0.0.x) stand for other clients.

#include "ClientSide.h"
#include "RawHttp.h"
#include "ServiceProcess.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace brevant;
using namespace brevant::server;
using namespace brevant::server::clientside;

namespace {

// "Does not hang": far longer than any answer takes, far shorter than the
// stalls these tests guard against.
constexpr int kAnswerSeconds = 15;

TKLEVRequest loginRequest(const std::string& user, const std::string& password)
{
    TKLEVRequest r;
    r.statuscd = code::Login;
    r.userprofile.username = user;
    r.userprofile.password = password;
    return r;
}

TKLEVResponse exchangeFrom(const ServiceProcess& s, const std::string& source, const TKLEVRequest& r,
    int timeoutSeconds = kAnswerSeconds)
{
    auto answer = roundTrip(source, s.port(), "/Action?" + encodeRequest(r), timeoutSeconds);
    if (statusOf(answer) != 200)
        return {};
    return readAnswer(bodyOf(answer));
}

// Whether the service still holds the connection open (nothing to read,
// no end of stream).
bool stillOpen(int fd)
{
    char c;
    ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Whether the service closed the connection within waitMs.
bool closedByService(int fd, int waitMs = 5000)
{
    pollfd p { fd, POLLIN, 0 };
    if (::poll(&p, 1, waitMs) <= 0)
        return false;
    char buf[512];
    return ::recv(fd, buf, sizeof buf, 0) <= 0;
}

TEST(Front, SlowClientsDoNotStarveOthers)
{
    ServiceProcess service({ "--read-timeout", "30" });
    // 50 connections, ten from each of five addresses, send a request one
    // byte a second and never finish it.
    std::vector<int> slow;
    for (int i = 0; i < 50; ++i) {
        int fd = connectFrom("127.0.0." + std::to_string(2 + i / 10), service.port());
        ASSERT_GE(fd, 0);
        slow.push_back(fd);
    }
    std::atomic<bool> done { false };
    std::thread trickle([&] {
        const std::string line = "GET /Action?%3Cdata%3E HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (size_t i = 0; i < line.size() && !done; ++i) {
            for (int fd : slow)
                ::send(fd, &line[i], 1, MSG_NOSIGNAL);
            for (int t = 0; t < 10 && !done; ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));

    // Meanwhile everyone else is served.
    TKLEVRequest reg;
    reg.statuscd = code::Register;
    reg.userprofile = TUserProfile { "", "Ann", "Lee", "slow@x.org", "secret", 0 };
    auto a = exchangeFrom(service, "127.0.0.1", reg);
    EXPECT_EQ(a.statuscd, code::Registered) << a.messagetext;
    TKLEVRequest refresh = reg;
    refresh.statuscd = code::Refresh;
    refresh.userprofile.guid = a.guid;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(exchangeFrom(service, "127.0.0.1", refresh).statuscd, code::Lists) << i;
    EXPECT_EQ(
        statusOf(roundTrip("127.0.0.1", service.port(), "/tools/klev/assets/Wipo.png", kAnswerSeconds)), 200);

    // The slow ones were held, not turned away.
    int open = 0;
    for (int fd : slow)
        open += stillOpen(fd) ? 1 : 0;
    EXPECT_EQ(open, 50);
    done = true;
    trickle.join();
    for (int fd : slow)
        ::close(fd);
}

TEST(Front, SilentConnectionsAreClosed)
{
    ServiceProcess service({ "--read-timeout", "1" });
    int fd = connectFrom("127.0.0.2", service.port());
    ASSERT_GE(fd, 0);
    ::send(fd, "GET /Act", 8, MSG_NOSIGNAL);
    EXPECT_TRUE(closedByService(fd));
    ::close(fd);
}

TEST(Front, OversizedHeadersAreRefusedWithoutMemoryGrowth)
{
    ServiceProcess service;
    // The service's engine keeps starting up for a while after it listens:
    // measure from when its memory has settled.
    EXPECT_EQ(statusOf(roundTrip("127.0.0.1", service.port(), "/nothing")), 404);
    long before = rssKiB(service.pid());
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        long now = rssKiB(service.pid());
        bool settled = std::labs(now - before) < 512;
        before = now;
        if (settled)
            break;
    }

    // Eight clients each try to send 8 MB of headers.
    std::atomic<int> refused { 0 };
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
        clients.emplace_back([&, c] {
            int fd = connectFrom("127.0.0." + std::to_string(10 + c), service.port());
            if (fd < 0)
                return;
            std::string start = "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
            std::string header = "X-Filler: " + std::string(1000, 'a') + "\r\n";
            size_t sent = 0;
            while (sent < (8u << 20)) {
                ssize_t n = ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            // What the service said before it stopped reading, if anything.
            std::string answer;
            char buf[4096];
            pollfd p { fd, POLLIN, 0 };
            while (::poll(&p, 1, 5000) > 0) {
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                answer.append(buf, static_cast<size_t>(n));
            }
            int status = statusOf(answer);
            if (sent < (8u << 20) && (status == 431 || status == 0))
                ++refused;
            ::close(fd);
        });
    }
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(refused.load(), 8);
    long after = rssKiB(service.pid());
    EXPECT_LT(after - before, 16 * 1024) << before << " KiB before, " << after << " KiB after";

    // A request line past the cap is refused too; one within it is read.
    std::string longQuery = "/Action?" + std::string(17 * 1024, 'A');
    EXPECT_EQ(statusOf(roundTrip("127.0.0.1", service.port(), longQuery)), 414);
    EXPECT_EQ(
        statusOf(roundTrip("127.0.0.1", service.port(), "/Action?" + std::string(12 * 1024, 'A'))), 400);
}

TEST(Front, OneAddressHoldsOnlySoManyConnections)
{
    ServiceProcess service({ "--connections-per-address", "4", "--read-timeout", "30" });
    std::vector<int> held;
    for (int i = 0; i < 6; ++i)
        held.push_back(connectFrom("127.0.0.2", service.port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int closed = 0;
    for (int fd : held)
        closed += closedByService(fd, 500) ? 1 : 0;
    EXPECT_EQ(closed, 2);
    // Another address is served meanwhile.
    EXPECT_EQ(statusOf(roundTrip("127.0.0.3", service.port(), "/nothing", kAnswerSeconds)), 404);
    for (int fd : held)
        ::close(fd);
}

TEST(Front, RequestsPerAddressAreLimited)
{
    ServiceProcess service({ "--requests-per-second", "0.2", "--request-burst", "3" });
    auto login = loginRequest("", "");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exchangeFrom(service, "127.0.0.2", login).messagetext,
            "Please enter your user name and password.");
    auto busy = exchangeFrom(service, "127.0.0.2", login);
    EXPECT_EQ(busy.statuscd, code::Refused);
    EXPECT_NE(busy.messagetext.find("Too many requests"), std::string::npos) << busy.messagetext;
    auto plain = roundTrip("127.0.0.2", service.port(), "/tools/klev/assets/Wipo.png");
    EXPECT_EQ(statusOf(plain), 429);
    // Other addresses have buckets of their own.
    EXPECT_EQ(
        exchangeFrom(service, "127.0.0.3", login).messagetext, "Please enter your user name and password.");
}

TEST(Front, LoginsWaitingTheirTurnHoldNoThread)
{
    // Every failure spaces the next attempt of its name and address by 30 s.
    ServiceProcess service({ "--login-free-failures", "0", "--login-delay-ms", "30000" });
    TKLEVRequest reg;
    reg.statuscd = code::Register;
    reg.userprofile = TUserProfile { "", "Ann", "Lee", "guess@x.org", "secret", 0 };
    auto a = exchangeFrom(service, "127.0.0.1", reg);
    ASSERT_EQ(a.statuscd, code::Registered) << a.messagetext;

    // Twelve addresses fail once each, then all try again at once: twelve
    // logins wait their turn together, more than there are threads for
    // logins (or for anything).
    constexpr int kGuessers = 12;
    auto guess = [](int g) { return loginRequest("guess" + std::to_string(g) + "@x.org", "wrong"); };
    auto from = [](int g) { return "127.0.1." + std::to_string(1 + g); };
    std::vector<std::thread> guessers;
    std::atomic<int> failed { 0 };
    for (int g = 0; g < kGuessers; ++g)
        guessers.emplace_back([&, g] {
            // Each failure checks two password hashes, and they queue for
            // the two threads that do that: give them time.
            if (exchangeFrom(service, from(g), guess(g), 120).statuscd == code::Refused)
                ++failed;
        });
    for (auto& t : guessers)
        t.join();
    ASSERT_EQ(failed.load(), kGuessers);
    guessers.clear();
    std::atomic<int> answered { 0 };
    for (int g = 0; g < kGuessers; ++g) {
        guessers.emplace_back([&, g] {
            auto r = roundTrip(from(g), service.port(), "/Action?" + encodeRequest(guess(g)), 60);
            if (statusOf(r) == 200 && readAnswer(bodyOf(r)).statuscd == code::Refused)
                ++answered;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // While they wait, a login of someone else and a refresh are served,
    // not after all of the waiting ones (as they would be if each waiting
    // login held one of the few threads that check passwords).
    auto ok = exchangeFrom(service, "127.0.0.1", loginRequest("guess@x.org", "secret"));
    EXPECT_EQ(ok.statuscd, code::LoggedIn) << ok.messagetext;
    TKLEVRequest refresh = reg;
    refresh.statuscd = code::Refresh;
    refresh.userprofile.guid = a.guid;
    EXPECT_EQ(exchangeFrom(service, "127.0.0.1", refresh).statuscd, code::Lists);
    EXPECT_LT(answered.load(), kGuessers);
    for (auto& t : guessers)
        t.join();
    // And in their turn every waiting guess got its answer.
    EXPECT_EQ(answered.load(), kGuessers);
}

} // namespace
