#pragma once

// The HTTP side of the service: the two action paths, report downloads and
// the logo images. cpp-httplib serves each connection on its thread pool.

#include "server/service/ReportService.h"

#include <map>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace brevant::server {

class HttpFront
{
public:
    // assets: file name (e.g. "Wipo.png") to PNG bytes.
    HttpFront(ReportService& service, std::map<std::string, std::string> assets, int threads = 32);
    ~HttpFront();

    // Serves a fixed document at an exact path (the help site); before start().
    void addDocument(const std::string& path, std::string contentType, std::string body);

    // Binds; port 0 picks a free one. Returns the bound port, or -1.
    int bind(const std::string& host, int port);
    // Serves on a thread of its own until stop().
    void start();
    void stop();

    // The answer body for one action query (exposed for tests and the
    // benchmark): status 200 with the zlib body, or 400 with a text.
    struct Reply
    {
        int status = 200;
        std::string body;
        std::string contentType;
    };
    Reply action(const std::string& target, const std::string& host);

private:
    ReportService& service_;
    std::map<std::string, std::string> assets_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::string boundHost_;
    int boundPort_ = 0;
    int listenSocket_ = -1;
};

// The raw query string of a request target ("/Action?xyz" -> "xyz").
std::string rawQuery(const std::string& target);

} // namespace brevant::server
