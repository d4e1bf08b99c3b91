/*
 * A loopback HTTP front on raw sockets. The constructor binds a port the system picks and starts
 * an accept thread; each accepted connection gets its own thread running serve. serve reads only
 * the request head, counts it under the mode current at that moment, and answers as that mode
 * says, opening a fresh upstream connection for Pass and the Cut modes. Silent connections wait
 * until releaseHeld bumps a round counter, the front stops, or kHoldLimit passes. The destructor
 * stops the loops, wakes held connections and joins every thread before closing the listener.
 */
#include "FaultFront.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace brevant::test {

namespace {

// A 1 MiB cap, so a client that never sends a blank line cannot keep the head growing.
constexpr std::size_t kMaxHead = 1 << 20;

// After the limit, recv fails instead of blocking, which ends readHead and readToEnd. The result
// of setsockopt is not checked.
void setReceiveTimeout(int fd, std::chrono::seconds limit)
{
    timeval tv {};
    tv.tv_sec = static_cast<time_t>(limit.count());
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

bool sendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a peer that has gone away give an error rather than SIGPIPE. An
        // interrupted send is retried, and zero or any other error gives false.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The request line and headers; GET requests carry no body.
std::string readHead(int fd)
{
    std::string head;
    char buffer[8192];
    // One recv may take bytes past the blank line; they stay in the head and are forwarded with
    // it.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

// Returns whatever arrived before the peer closed, an error, or the receive timeout, so a partial
// answer comes back as it is.
std::string readToEnd(int fd)
{
    std::string all;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return all;
        all.append(buffer, static_cast<std::size_t>(n));
    }
}

// Takes the text between the first and second spaces: "GET /a?b HTTP/1.1" gives "/a?b". Without a
// second space the result is empty.
std::string targetOf(const std::string& head)
{
    const std::size_t start = head.find(' ');
    const std::size_t end = start == std::string::npos ? start : head.find(' ', start + 1);
    return end == std::string::npos ? std::string() : head.substr(start + 1, end - start - 1);
}

bool startsWithNoCase(const std::string& line, const std::string& prefix)
{
    if (line.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i]))
            != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// The answer's header lines without Content-Length and Connection, and its body.
struct SplitAnswer
{
    std::string statusAndHeaders; // each line ends in CRLF; no blank line
    std::string body;
};

// Drops Content-Length and Connection so serve can write its own. Looping while at <= head.size()
// and stepping by next + 2 takes a last line that has no CRLF, and empty lines are skipped.
SplitAnswer split(const std::string& answer)
{
    SplitAnswer out;
    const std::size_t end = answer.find("\r\n\r\n");
    const std::string head = end == std::string::npos ? answer : answer.substr(0, end);
    out.body = end == std::string::npos ? std::string() : answer.substr(end + 4);
    std::size_t at = 0;
    while (at <= head.size()) {
        std::size_t next = head.find("\r\n", at);
        if (next == std::string::npos)
            next = head.size();
        const std::string line = head.substr(at, next - at);
        if (!line.empty() && !startsWithNoCase(line, "Content-Length:")
            && !startsWithNoCase(line, "Connection:"))
            out.statusAndHeaders += line + "\r\n";
        at = next + 2;
    }
    return out;
}

std::string answer(const std::string& statusLine, const std::string& type, const std::string& body)
{
    return statusLine + "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

const char* FrontModeName(FrontMode mode)
{
    switch (mode) {
    case FrontMode::Pass:
        return "Pass";
    case FrontMode::PlainText:
        return "PlainText";
    case FrontMode::CutAnnounced:
        return "CutAnnounced";
    case FrontMode::CutUnannounced:
        return "CutUnannounced";
    case FrontMode::ServerError:
        return "ServerError";
    case FrontMode::Silent:
        return "Silent";
    }
    return "?";
}

FaultFront::FaultFront(int upstreamPort)
    : upstreamPort_(upstreamPort)
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is zero, so bind takes any free port; getsockname reads back the one
    // chosen.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listenFd_, 64) != 0
        || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listenFd_ >= 0)
            ::close(listenFd_);
        throw std::runtime_error("the fault front cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FaultFront::~FaultFront()
{
    // stopping_ is set first so both loops end; releaseHeld wakes Silent holders at once. The
    // acceptor is joined before the swap so no thread is added after it.
    stopping_ = true;
    releaseHeld();
    acceptor_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (std::thread& t : connections)
        t.join();
    ::close(listenFd_);
}

int FaultFront::requests(FrontMode mode) const
{
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(mode);
    return it == counts_.end() ? 0 : it->second;
}

int FaultFront::requests() const
{
    std::lock_guard lock(mutex_);
    int all = 0;
    for (const auto& [mode, count] : counts_)
        all += count;
    return all;
}

std::string FaultFront::lastTarget() const
{
    std::lock_guard lock(mutex_);
    return lastTarget_;
}

void FaultFront::releaseHeld()
{
    {
        std::lock_guard lock(mutex_);
        ++releaseRound_;
    }
    releasedChanged_.notify_all();
}

void FaultFront::acceptLoop()
{
    while (!stopping_) {
        pollfd p { listenFd_, POLLIN, 0 };
        // The 50 ms poll means stopping_ is checked at least that often.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] {
            serve(client);
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
        });
    }
}

void FaultFront::hold()
{
    std::unique_lock lock(mutex_);
    // The round is read under the lock. Any release after this point changes it, and the predicate
    // also ends the wait once the front is stopping.
    const std::uint64_t round = releaseRound_;
    releasedChanged_.wait_for(lock, kHoldLimit, [&] { return releaseRound_ != round || stopping_; });
}

std::string FaultFront::askUpstream(const std::string& head) const
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The upstream port is read for each request, so setUpstreamPort applies to later requests.
    address.sin_port = htons(static_cast<std::uint16_t>(upstreamPort_.load()));
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // Work behind the service's answer (a login's password check, a
        // report's drawing) takes its time on a busy machine.
        setReceiveTimeout(fd, std::chrono::seconds(120));
        if (sendAll(fd, head))
            reply = readToEnd(fd);
    }
    ::close(fd);
    return reply;
}

void FaultFront::serve(int client)
{
    setReceiveTimeout(client, std::chrono::seconds(10));
    const std::string head = readHead(client);
    if (head.empty())
        return;
    // The mode is read once, so the count and the answer agree even if setMode runs meanwhile.
    const FrontMode mode = mode_;
    {
        std::lock_guard lock(mutex_);
        ++counts_[mode];
        lastTarget_ = targetOf(head);
    }

    switch (mode) {
    case FrontMode::PlainText:
        sendAll(client, answer("HTTP/1.1 200 OK", "text/plain; charset=utf-8", kPlainText));
        return;
    case FrontMode::ServerError:
        sendAll(client,
            answer("HTTP/1.1 500 Internal Server Error", "text/html",
                "<html><body><h1>500 Internal Server Error</h1></body></html>\r\n"));
        return;
    case FrontMode::Silent:
        hold();
        return;
    case FrontMode::Pass:
    case FrontMode::CutAnnounced:
    case FrontMode::CutUnannounced:
        break;
    }

    const std::string reply = askUpstream(head);
    // An empty reply means the upstream could not be reached or sent nothing, and it is answered
    // as a gateway error.
    if (reply.empty()) {
        // What a front of a stopped service says.
        sendAll(
            client, answer("HTTP/1.1 502 Bad Gateway", "text/plain", "the service cannot be reached\r\n"));
        return;
    }
    if (mode == FrontMode::Pass) {
        sendAll(client, reply);
        return;
    }
    const SplitAnswer parts = split(reply);
    std::string cut = parts.statusAndHeaders;
    if (mode == FrontMode::CutAnnounced)
        cut += "Content-Length: " + std::to_string(parts.body.size()) + "\r\n";
    // Sends half the body: a 1000-byte body gives 500 bytes. CutAnnounced still announces 1000, so
    // the client sees fewer bytes than promised; CutUnannounced marks the end only by closing.
    cut += "Connection: close\r\n\r\n" + parts.body.substr(0, parts.body.size() / 2);
    sendAll(client, cut);
}

} // namespace brevant::test
