#pragma once

// A forward HTTP proxy for tests: takes requests in absolute form
// ("GET http://host:port/path?query"), demands Basic authentication with the
// given user name and password, and passes the request on to its origin.

#include "LocalServer.h"

#include <atomic>
#include <mutex>
#include <string>

namespace brevant::test {

class ForwardProxy
{
public:
    ForwardProxy(std::string username, std::string password);

    int port() const { return server_.port(); }
    // Requests that reached an origin through the proxy.
    int forwarded() const { return forwarded_; }
    // Requests refused for want of (right) credentials.
    int refused() const { return refused_; }
    // Target of the last forwarded request, as the client wrote it.
    std::string lastTarget() const;

private:
    LocalServer server_;
    std::string expected_;
    std::atomic<int> forwarded_ { 0 };
    std::atomic<int> refused_ { 0 };
    mutable std::mutex mutex_;
    std::string lastTarget_;
};

} // namespace brevant::test
