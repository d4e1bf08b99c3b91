#pragma once

// Runs the built brevant-report-service on a free loopback port with a
// private data folder, and talks to it the way the client does.

#include "server/protocol/Messages.h"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace brevant::server::clientside {

class ServiceProcess
{
public:
    // With a data folder given, the service uses it and leaves it in place;
    // else it gets a fresh one that goes with it. Tests capture pages of
    // their own on loopback, so captures of local pages are allowed unless
    // publicOnly asks for the service as it runs in earnest.
    explicit ServiceProcess(
        std::vector<std::string> extraArgs = {}, std::filesystem::path dataDir = {}, bool publicOnly = false);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    bool running();
    // Ends the service the hard way (SIGKILL), as a crash or power cut would.
    void kill9();

    struct HttpReply
    {
        int status = 0; // 0: no answer at all
        std::string body;
    };
    HttpReply get(const std::string& target) const;

    // One exchange: encodes the request, sends it on /Action (or /AddPage
    // for code 20) and reads the answer as the client does. Fails the
    // current test on a transport error.
    TKLEVResponse exchange(const TKLEVRequest& request) const;

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path dataDir_;
    bool ownsDataDir_ = true;
};

} // namespace brevant::server::clientside
