#pragma once

// A front for the report service that misbehaves on request: a loopback HTTP
// server the tool is pointed at instead of the service. Each request it takes
// is passed through to the service or answered in the way the current mode
// names, the way broken networks, captive portals, crashed back ends and
// stuck servers answer in earnest. Plain sockets, so that every byte (and
// every missing byte) is the front's choice.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevant::test {

enum class FrontMode {
    Pass, // the service's answer, unchanged
    PlainText, // 200 with a text page instead of a packed answer
    CutAnnounced, // the service's answer, broken off after half its announced body
    CutUnannounced, // half the service's body, no length, then the connection ends
    ServerError, // HTTP 500 with an error page
    Silent, // reads the request and never answers, until released or kHoldLimit
};

const char* FrontModeName(FrontMode mode);

class FaultFront
{
public:
    // The text of a PlainText answer: what a portal or a maintenance page
    // sends in place of the service's answer.
    static constexpr const char* kPlainText
        = "The Brevant report service is down for maintenance. Please try again later.\r\n";
    // How long a Silent connection is held at most: longer than any client
    // time-out a test sets, short enough that nothing outlives a test run.
    static constexpr std::chrono::seconds kHoldLimit { 30 };

    // Passes requests on to the service at 127.0.0.1:upstreamPort.
    explicit FaultFront(int upstreamPort);
    ~FaultFront();
    FaultFront(const FaultFront&) = delete;
    FaultFront& operator=(const FaultFront&) = delete;

    int port() const { return port_; }
    void setMode(FrontMode mode) { mode_ = mode; }
    FrontMode mode() const { return mode_; }
    void setUpstreamPort(int port) { upstreamPort_ = port; }

    // Requests taken while in a mode, and all together.
    int requests(FrontMode mode) const;
    int requests() const;
    // Target (path and query) of the last request taken.
    std::string lastTarget() const;
    // Ends every connection held by Silent now, without an answer.
    void releaseHeld();

private:
    void acceptLoop();
    void serve(int client);
    // The service's whole answer to a request head, or empty when it cannot
    // be reached or sends nothing.
    std::string askUpstream(const std::string& head) const;
    void hold();

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<int> upstreamPort_;
    std::atomic<FrontMode> mode_ { FrontMode::Pass };
    std::atomic<bool> stopping_ { false };
    std::thread acceptor_;

    mutable std::mutex mutex_;
    std::condition_variable releasedChanged_;
    std::uint64_t releaseRound_ = 0;
    std::vector<std::thread> connections_;
    std::map<FrontMode, int> counts_;
    std::string lastTarget_;
};

} // namespace brevant::test
