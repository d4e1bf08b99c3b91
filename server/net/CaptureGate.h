#pragma once

// The only way out for the capture engine: a SOCKS5 gate on loopback that
// resolves each host once, refuses it unless every address it has is public
// (or private captures are allowed), and connects to exactly the address it
// checked. A name that resolves to a public address when checked and to a
// private one a moment later therefore gains nothing.
//
// Any process on the machine can reach a loopback port, and the engine's
// SOCKS client offers no authentication, so the gate asks the kernel who
// owns the connecting socket and serves only the service's own user: other
// local users cannot use it as a way out to the web.

#include "server/net/AddressRules.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace brevant::server {

using Resolver = std::function<std::vector<IpAddress>(const std::string& host)>;

// The user owning the other end of an accepted loopback TCP connection, as
// the kernel's socket table says; nothing when it cannot be told.
std::optional<unsigned> loopbackPeerUser(int socket);

// The system's resolver, once per call: every IPv4 and IPv6 address of host.
std::vector<IpAddress> resolveHost(const std::string& host);

// Why a capture may not reach host, after resolving it with resolver (when
// it is a name and a resolver is given); nothing when it may.
std::optional<std::string> captureRefusal(
    const std::string& host, bool allowPrivate, const Resolver& resolver);

class CaptureGate
{
public:
    explicit CaptureGate(bool allowPrivate, Resolver resolver = resolveHost);
    ~CaptureGate();
    CaptureGate(const CaptureGate&) = delete;
    CaptureGate& operator=(const CaptureGate&) = delete;

    // Listens on 127.0.0.1 at a free port; returns it, or -1.
    int start();
    void stop();

    // Counts, for tests and the log. Refused: addresses the rule refused and
    // connections from other users.
    int connectionsPassed() const { return passed_; }
    int connectionsRefused() const { return refused_; }

private:
    void acceptLoop();
    void serve(int client);
    bool openTo(int client, uint8_t& reply, int& upstream);

    bool allowPrivate_;
    Resolver resolver_;
    int listen_ = -1;
    int wake_[2] = { -1, -1 };
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::set<int> open_; // client sockets being served
    std::atomic<bool> stopping_ { false };
    std::atomic<int> passed_ { 0 };
    std::atomic<int> refused_ { 0 };
    std::atomic<bool> warnedUnknownOwner_ { false };
};

} // namespace brevant::server
