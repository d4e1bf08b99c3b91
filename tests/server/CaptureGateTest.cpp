// The capture gate on loopback: it refuses every spelling of this machine
// (and a name that resolves to it) before connecting anywhere, and relays to
// the address it checked when private captures are allowed. Only loopback
// traffic: the names are answered by a resolver of the test's own.

#include "server/net/CaptureGate.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace brevant::server;

namespace {

// A loopback server that echoes what it reads and counts its connections.
class EchoServer
{
public:
    EchoServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (true) {
                int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0 || stop_)
                    return;
                ++accepted_;
                char buf[256];
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n > 0)
                    ::send(c, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
                ::close(c);
            }
        });
    }
    ~EchoServer()
    {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    uint16_t port() const { return port_; }
    int accepted() const { return accepted_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_ { false };
    std::atomic<int> accepted_ { 0 };
    std::thread thread_;
};

// Asks the gate for a connection; returns the SOCKS reply code (-1: none)
// and leaves the socket in fd.
int socksConnect(int gatePort, uint8_t type, const std::string& address, uint16_t port, int& fd)
{
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(gatePort));
    timeval tv { 5, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return -1;
    const uint8_t hello[] = { 5, 1, 0 };
    ::send(fd, hello, 3, 0);
    uint8_t choice[2];
    if (::recv(fd, choice, 2, MSG_WAITALL) != 2 || choice[1] != 0)
        return -1;
    std::string req = { 5, 1, 0, static_cast<char>(type) };
    if (type == 3)
        req += static_cast<char>(address.size());
    req += address;
    req += static_cast<char>(port >> 8);
    req += static_cast<char>(port & 0xff);
    ::send(fd, req.data(), req.size(), 0);
    uint8_t reply[10];
    if (::recv(fd, reply, sizeof reply, MSG_WAITALL) != 10)
        return -1;
    return reply[1];
}

// The owner the kernel names for a connection this process makes to a
// listener of its own.
unsigned loopbackPeerUserOfNewConnection(int)
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int accepted = ::accept(listener, nullptr, nullptr);
    auto owner = loopbackPeerUser(accepted);
    for (int fd : { accepted, client, listener })
        ::close(fd);
    return owner.value_or(~0u);
}

std::vector<IpAddress> testResolver(const std::string& host)
{
    // A name that leads to this machine, as a hostile name server might say.
    if (host == "rebind.example" || host == "localhost")
        return { IpAddress::v4(0x7f000001) };
    return {};
}

TEST(CaptureGate, RefusesThisMachineInEverySpellingBeforeConnecting)
{
    EchoServer target;
    CaptureGate gate(false, testResolver);
    int port = gate.start();
    ASSERT_GT(port, 0);
    const std::string four = std::string("\x7f\x00\x00\x01", 4);
    const std::string six = std::string(15, '\0') + "\x01";
    struct Case
    {
        uint8_t type;
        std::string address;
    };
    const Case cases[] = {
        { 3, "127.0.0.1" },
        { 3, "2130706433" },
        { 3, "0x7f000001" },
        { 3, "0177.0.0.1" },
        { 3, "::ffff:127.0.0.1" },
        { 3, "::1" },
        { 3, "localhost" },
        { 3, "rebind.example" },
        { 1, four },
        { 4, six },
    };
    for (const auto& c : cases) {
        int fd = -1;
        EXPECT_EQ(socksConnect(port, c.type, c.address, target.port(), fd), 2) << c.address;
        ::close(fd);
    }
    EXPECT_EQ(target.accepted(), 0);
    EXPECT_EQ(gate.connectionsRefused(), static_cast<int>(std::size(cases)));
    // A name nobody knows is unreachable, not refused.
    int fd = -1;
    EXPECT_EQ(socksConnect(port, 3, "nowhere.example", target.port(), fd), 4);
    ::close(fd);
}

TEST(CaptureGate, RelaysToTheCheckedAddressWhenPrivateCapturesAreAllowed)
{
    EchoServer target;
    CaptureGate gate(true, testResolver);
    int port = gate.start();
    ASSERT_GT(port, 0);
    for (const char* host : { "127.0.0.1", "rebind.example", "localhost" }) {
        int fd = -1;
        ASSERT_EQ(socksConnect(port, 3, host, target.port(), fd), 0) << host;
        ::send(fd, "ping", 4, 0);
        char buf[8] = {};
        EXPECT_EQ(::recv(fd, buf, 4, MSG_WAITALL), 4);
        EXPECT_STREQ(buf, "ping");
        ::close(fd);
    }
    EXPECT_EQ(target.accepted(), 3);
    gate.stop();
}

// Another local user may not use the gate as a way out: it answers the
// greeting with "no acceptable method" and connects nowhere.
TEST(CaptureGate, ServesOnlyTheServicesOwnUser)
{
    EchoServer target;
    CaptureGate gate(true, testResolver);
    int port = gate.start();
    ASSERT_GT(port, 0);
    EXPECT_EQ(loopbackPeerUserOfNewConnection(port), ::geteuid());
    if (::geteuid() != 0)
        GTEST_SKIP() << "connecting as another user needs root";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // nobody
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(10);
        int fd = -1;
        int reply = socksConnect(port, 3, "127.0.0.1", target.port(), fd);
        ::_exit(reply == -1 ? 0 : 20 + reply);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: could not become another user; 20+n: the gate answered n";
    EXPECT_EQ(target.accepted(), 0);
    EXPECT_EQ(gate.connectionsRefused(), 1);
    EXPECT_EQ(gate.connectionsPassed(), 0);

    // The service's own user is still served.
    int fd = -1;
    EXPECT_EQ(socksConnect(port, 3, "127.0.0.1", target.port(), fd), 0);
    ::close(fd);
}

} // namespace
