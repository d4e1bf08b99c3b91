#include "server/net/CaptureGate.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brevant::server {

namespace {

constexpr int kMaxConnections = 64; // a few captures, each with its page's parallel fetches
constexpr int kHandshakeMs = 10000;
constexpr int kConnectMs = 10000;
constexpr int kIdleMs = 60000;
constexpr long long kMaxBytes = 64ll << 20; // per connection, both ways together

// SOCKS5 replies.
constexpr uint8_t kOk = 0, kFailure = 1, kNotAllowed = 2, kHostUnreachable = 4, kConnectionRefused = 5,
                  kCommandNotSupported = 7, kAddressNotSupported = 8;

bool readFully(int fd, void* buf, size_t n)
{
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        pollfd pfd { fd, POLLIN, 0 };
        if (::poll(&pfd, 1, kHandshakeMs) <= 0)
            return false;
        ssize_t got = ::recv(fd, p, n, 0);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool writeFully(int fd, const void* buf, size_t n)
{
    auto* p = static_cast<const uint8_t*>(buf);
    while (n > 0) {
        ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
        if (put <= 0) {
            if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd pfd { fd, POLLOUT, 0 };
                if (::poll(&pfd, 1, kIdleMs) <= 0)
                    return false;
                continue;
            }
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

void sendReply(int fd, uint8_t code)
{
    const uint8_t reply[] = { 5, code, 0, 1, 0, 0, 0, 0, 0, 0 };
    writeFully(fd, reply, sizeof reply);
}

// Connects within kConnectMs; -1 on failure.
int connectTo(const IpAddress& a, uint16_t port)
{
    sockaddr_storage ss {};
    socklen_t len;
    if (a.v6) {
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(port);
        std::memcpy(&s6->sin6_addr, a.bytes.data(), 16);
        len = sizeof *s6;
    } else {
        auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
        s4->sin_family = AF_INET;
        s4->sin_port = htons(port);
        std::memcpy(&s4->sin_addr, a.bytes.data(), 4);
        len = sizeof *s4;
    }
    int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&ss), len);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd pfd { fd, POLLOUT, 0 };
        int err = 0;
        socklen_t errLen = sizeof err;
        if (::poll(&pfd, 1, kConnectMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) == 0
            && err == 0)
            rc = 0;
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void relay(int a, int b)
{
    char buf[16384];
    long long total = 0;
    pollfd fds[2] = { { a, POLLIN, 0 }, { b, POLLIN, 0 } };
    while (total < kMaxBytes) {
        int n = ::poll(fds, 2, kIdleMs);
        if (n <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t got = ::recv(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (got <= 0)
                return;
            if (!writeFully(fds[1 - i].fd, buf, static_cast<size_t>(got)))
                return;
            total += got;
        }
    }
}

} // namespace

std::optional<unsigned> loopbackPeerUser(int socket)
{
    sockaddr_in peer {}, local {};
    socklen_t peerLen = sizeof peer, localLen = sizeof local;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0
        || ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLen) != 0
        || peer.sin_family != AF_INET || local.sin_family != AF_INET)
        return std::nullopt;
    int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0)
        return std::nullopt;
    timeval wait { 2, 0 };
    ::setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The peer's own socket: it runs from the peer's address to ours.
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask {};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    ask.request.id.idiag_sport = peer.sin_port;
    ask.request.id.idiag_dport = local.sin_port;
    ask.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    ask.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    ask.request.id.idiag_cookie[0] = ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    std::optional<unsigned> owner;
    alignas(nlmsghdr) char answer[8192];
    if (::sendto(nl, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel)
        == sizeof ask) {
        ssize_t got = ::recv(nl, answer, sizeof answer, 0);
        auto* h = reinterpret_cast<nlmsghdr*>(answer);
        if (got > 0 && NLMSG_OK(h, static_cast<unsigned>(got)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY
            && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            if (m->id.idiag_sport == peer.sin_port && m->id.idiag_dport == local.sin_port)
                owner = m->idiag_uid;
        }
    }
    ::close(nl);
    return owner;
}

std::vector<IpAddress> resolveHost(const std::string& host)
{
    std::vector<IpAddress> out;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0)
        return out;
    for (auto* p = res; p; p = p->ai_next) {
        IpAddress a;
        if (p->ai_family == AF_INET) {
            std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr, 4);
        } else if (p->ai_family == AF_INET6) {
            a.v6 = true;
            std::memcpy(a.bytes.data(), &reinterpret_cast<sockaddr_in6*>(p->ai_addr)->sin6_addr, 16);
        } else {
            continue;
        }
        out.push_back(a);
    }
    ::freeaddrinfo(res);
    return out;
}

std::optional<std::string> captureRefusal(
    const std::string& host, bool allowPrivate, const Resolver& resolver)
{
    if (allowPrivate)
        return std::nullopt;
    if (auto why = refusedHost(host))
        return why;
    if (parseHostAddress(host) || !resolver)
        return std::nullopt;
    for (const auto& a : resolver(host)) {
        auto kind = classifyAddress(a);
        if (kind != AddressKind::Public)
            return std::string("its name leads to ") + describe(kind);
    }
    return std::nullopt;
}

CaptureGate::CaptureGate(bool allowPrivate, Resolver resolver)
    : allowPrivate_(allowPrivate)
    , resolver_(std::move(resolver))
{ }

CaptureGate::~CaptureGate()
{
    stop();
}

int CaptureGate::start()
{
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        return -1;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, SOMAXCONN) != 0
        || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return ntohs(a.sin_port);
}

void CaptureGate::stop()
{
    if (stopping_.exchange(true))
        return;
    if (wake_[1] >= 0) [[maybe_unused]]
        auto n = ::write(wake_[1], "x", 1);
    if (acceptor_.joinable())
        acceptor_.join();
    std::unique_lock lock(mutex_);
    for (int fd : open_)
        ::shutdown(fd, SHUT_RDWR);
    idle_.wait(lock, [this] { return open_.empty(); });
    lock.unlock();
    for (int fd : { listen_, wake_[0], wake_[1] })
        if (fd >= 0)
            ::close(fd);
}

void CaptureGate::acceptLoop()
{
    while (!stopping_) {
        pollfd fds[2] = { { listen_, POLLIN, 0 }, { wake_[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard lock(mutex_);
        if (static_cast<int>(open_.size()) >= kMaxConnections || stopping_) {
            ::close(client);
            continue;
        }
        open_.insert(client);
        std::thread([this, client] {
            serve(client);
            std::lock_guard done(mutex_);
            open_.erase(client);
            ::close(client);
            idle_.notify_all();
        }).detach();
    }
}

bool CaptureGate::openTo(int client, uint8_t& reply, int& upstream)
{
    reply = kFailure;
    uint8_t head[2];
    if (!readFully(client, head, 2) || head[0] != 5)
        return false;
    uint8_t methods[255];
    if (!readFully(client, methods, head[1]))
        return false;
    bool noAuth = false;
    for (int i = 0; i < head[1]; ++i)
        noAuth = noAuth || methods[i] == 0;
    const uint8_t choice[] = { 5, static_cast<uint8_t>(noAuth ? 0 : 0xff) };
    if (!writeFully(client, choice, 2) || !noAuth)
        return false;

    uint8_t req[4];
    if (!readFully(client, req, 4) || req[0] != 5)
        return false;
    std::string host;
    std::vector<IpAddress> addresses;
    if (req[3] == 1 || req[3] == 4) {
        IpAddress a;
        a.v6 = req[3] == 4;
        if (!readFully(client, a.bytes.data(), a.v6 ? 16 : 4))
            return false;
        addresses.push_back(a);
        host = a.text();
    } else if (req[3] == 3) {
        uint8_t n;
        if (!readFully(client, &n, 1))
            return false;
        host.resize(n);
        if (!readFully(client, host.data(), n))
            return false;
    } else {
        reply = kAddressNotSupported;
        return true;
    }
    uint8_t portBytes[2];
    if (!readFully(client, portBytes, 2))
        return false;
    uint16_t port = static_cast<uint16_t>(portBytes[0] << 8 | portBytes[1]);
    if (req[1] != 1) {
        reply = kCommandNotSupported;
        return true;
    }

    if (addresses.empty()) {
        if (auto literal = parseHostAddress(host))
            addresses.push_back(*literal);
        else if (!allowPrivate_ && isLocalName(host)) {
            reply = kNotAllowed;
            return true;
        } else
            addresses = resolver_(host); // once: the addresses checked are the ones used
    }
    if (addresses.empty()) {
        reply = kHostUnreachable;
        return true;
    }
    if (!allowPrivate_) {
        for (const auto& a : addresses) {
            if (classifyAddress(a) != AddressKind::Public) {
                reply = kNotAllowed;
                return true;
            }
        }
    }
    for (const auto& a : addresses) {
        upstream = connectTo(a, port);
        if (upstream >= 0) {
            reply = kOk;
            return true;
        }
    }
    reply = kConnectionRefused;
    return true;
}

void CaptureGate::serve(int client)
{
    auto owner = loopbackPeerUser(client);
    if (!owner && !warnedUnknownOwner_.exchange(true))
        std::cerr << "brevant-report-service: the capture gate cannot tell who connects to it (the kernel's "
                     "socket diagnostics, AF_NETLINK, are not available) and refuses every connection"
                  << std::endl;
    if (owner != ::geteuid()) {
        // As a SOCKS server says it accepts none of the client's methods.
        ++refused_;
        const uint8_t none[] = { 5, 0xff };
        writeFully(client, none, sizeof none);
        return;
    }
    uint8_t reply = kFailure;
    int upstream = -1;
    if (!openTo(client, reply, upstream))
        return;
    if (reply == kNotAllowed)
        ++refused_;
    sendReply(client, reply);
    if (upstream < 0)
        return;
    ++passed_;
    {
        std::lock_guard lock(mutex_);
        open_.insert(upstream);
    }
    relay(client, upstream);
    std::lock_guard lock(mutex_);
    open_.erase(upstream);
    ::close(upstream);
}

} // namespace brevant::server
