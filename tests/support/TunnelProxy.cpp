#include "TunnelProxy.h"

#include <cctype>
#include <sys/socket.h>
#include <unistd.h>

namespace brevant::test {

std::string Base64(const std::string& text)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : text) {
        value = (value << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += digits[(value >> bits) & 63];
        }
    }
    if (bits > 0)
        out += digits[(value << (6 - bits)) & 63];
    while (out.size() % 4 != 0)
        out += '=';
    return out;
}

namespace {

void sendAll(int fd, const std::string& text)
{
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

// The value of a header in a head, or "" (names without regard to case).
std::string headerValue(const std::string& head, const std::string& name)
{
    std::size_t start = head.find("\r\n");
    while (start != std::string::npos && start + 2 < head.size()) {
        const std::size_t end = head.find("\r\n", start + 2);
        const std::string line = head.substr(start + 2, end - start - 2);
        const std::size_t colon = line.find(':');
        if (colon == name.size()) {
            bool same = true;
            for (std::size_t i = 0; i < colon; ++i)
                same = same
                    && std::tolower(static_cast<unsigned char>(line[i]))
                        == std::tolower(static_cast<unsigned char>(name[i]));
            if (same)
                return line.substr(line.find_first_not_of(' ', colon + 1));
        }
        start = end;
    }
    return {};
}

} // namespace

TunnelProxy::TunnelProxy(std::string username, std::string password, std::vector<std::string> challenges)
    : expected_("Basic " + Base64(username + ":" + password))
    , challenges_(std::move(challenges))
    , listener_(std::make_unique<LoopbackListener>([this](int fd) { serve(fd); }))
{ }

TunnelProxy::~TunnelProxy()
{
    listener_->stop();
}

std::vector<std::string> TunnelProxy::authorizations() const
{
    std::lock_guard lock(mutex_);
    return authorizations_;
}

std::string TunnelProxy::lastTarget() const
{
    std::lock_guard lock(mutex_);
    return lastTarget_;
}

void TunnelProxy::serve(int fd)
{
    std::string head;
    if (!ReadHead(fd, head))
        return;
    const std::size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const std::string authorization = headerValue(head, "Proxy-Authorization");
    std::string target;
    {
        std::lock_guard lock(mutex_);
        authorizations_.push_back(authorization);
        if (line.rfind("CONNECT ", 0) == 0)
            target = line.substr(8, line.find(' ', 8) - 8);
        lastTarget_ = target;
    }
    if (target.empty()) {
        sendAll(fd, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (authorization != expected_) {
        ++refused_;
        std::string answer = "HTTP/1.1 407 Proxy Authentication Required\r\n";
        for (const std::string& challenge : challenges_)
            answer += "Proxy-Authenticate: " + challenge + "\r\n";
        answer += "Content-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(fd, answer);
        return;
    }
    // Loopback only: a test never reaches out of the machine.
    const std::size_t colon = target.rfind(':');
    const std::string host = target.substr(0, colon);
    if (colon == std::string::npos || (host != "127.0.0.1" && host != "localhost")) {
        sendAll(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const int upstream = ConnectLoopback(std::stoi(target.substr(colon + 1)));
    if (upstream < 0) {
        sendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    ++tunnels_;
    sendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
    PumpPlain(fd, upstream);
    ::close(upstream);
}

} // namespace brevant::test
