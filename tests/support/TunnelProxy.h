#pragma once

// A tunnelling HTTP proxy for tests: takes "CONNECT host:port" for loopback
// targets only, demands authentication, and then copies bytes both ways. It
// announces the ways of authentication it is told to (Basic alone by
// default) and takes only Basic with the right user name and password, so a
// test sees what a client offers a proxy that asks for more than Basic.

#include "LoopbackListener.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brevant::test {

class TunnelProxy
{
public:
    TunnelProxy(std::string username, std::string password,
        std::vector<std::string> challenges = { "Basic realm=\"test\"" });
    ~TunnelProxy();

    int port() const { return listener_->port(); }
    // Tunnels opened, and CONNECT requests refused.
    int tunnels() const { return tunnels_; }
    int refused() const { return refused_; }
    // Every Proxy-Authorization value received, in order ("" for none).
    std::vector<std::string> authorizations() const;
    // Target of the last CONNECT.
    std::string lastTarget() const;

private:
    void serve(int fd);

    std::string expected_;
    std::vector<std::string> challenges_;
    std::atomic<int> tunnels_ { 0 };
    std::atomic<int> refused_ { 0 };
    mutable std::mutex mutex_;
    std::vector<std::string> authorizations_;
    std::string lastTarget_;
    std::unique_ptr<LoopbackListener> listener_;
};

// Base64 of a text, as Basic authentication writes it.
std::string Base64(const std::string& text);

} // namespace brevant::test
