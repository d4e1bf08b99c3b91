#pragma once

// The HTTP side of the service: the two action paths, report downloads and
// the logo images, on libmicrohttpd. A few network threads watch every
// connection with epoll, so a client that sends slowly or not at all costs
// a connection slot and a small buffer, never a thread. Request line and
// headers must fit in a fixed per-connection buffer, a connection that
// stays silent is closed, and one address may hold only so many
// connections. The service's work runs on WorkLanes; a connection waits
// for its answer suspended, holding no thread.

#include "server/guard/RateLimits.h"
#include "server/http/WorkLanes.h"
#include "server/service/ReportService.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

namespace brevant::server {

struct Exchange;

struct FrontOptions
{
    // Base of the download addresses the answers carry, e.g.
    // "https://reports.example.org"; empty: the address the service listens on.
    std::string publicUrl;
    unsigned maxConnections = 1000;
    unsigned connectionsPerAddress = 32; // 0: no limit
    unsigned readTimeoutSeconds = 10; // a connection silent this long is closed
    std::size_t headerBytes = 16 * 1024; // request line and headers together
    // Requests per client address: a bucket of requestBurst refilled at
    // requestsPerSecond (0: no limit).
    double requestsPerSecond = 20;
    double requestBurst = 200;
    int networkThreads = 2;
    int workers = 8; // quick actions; hashing and rendering have lanes of their own
    // Names the service answers to in the Host header besides IP addresses,
    // localhost, the listen host and the public URL's host: a request for
    // any other name is refused, so that a name an attacker points at this
    // machine (DNS rebinding) cannot reach it from a browser.
    std::vector<std::string> allowedHosts;
};

class HttpFront
{
public:
    struct Reply
    {
        int status = 200;
        std::string body;
        std::string contentType;
        // When set, sent instead of body, without a copy.
        std::shared_ptr<const std::string> shared = nullptr;
        // When set, the file at this path is sent by the kernel instead of
        // body (404 when it cannot be opened).
        std::string file = {};
        // When set, the answer is what this work returns, run on `lane`
        // after delayMs; the connection waits suspended, holding no thread.
        std::function<Reply()> work = nullptr;
        WorkLane lane = WorkLane::Quick;
        int64_t delayMs = 0;
        bool urgent = false;
    };

    struct Request
    {
        std::string_view path; // without the query
        const std::string& target; // raw, with the query string
        const std::string& client; // what per-address limits count against
        // False when the client's request bucket is empty: the handler
        // refuses in its own way.
        bool allowed = true;
    };
    using Handler = std::function<Reply(const Request&)>;

    // assets: file name (e.g. "Wipo.png") to PNG bytes.
    HttpFront(ReportService& service, std::map<std::string, std::string> assets, FrontOptions options = {});
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Serves a path: exactly that path, or every path under it when it ends
    // with '/' (the longest such prefix wins). Before start().
    void addHandler(const std::string& path, Handler handler);
    // Serves a fixed document at an exact path (the help site); before start().
    void addDocument(const std::string& path, std::string contentType, std::string body);

    // Binds and listens; port 0 picks a free one. Returns the bound port, or -1.
    int bind(const std::string& host, int port);
    // Serves on threads of its own until stop(). False when it cannot.
    bool start();
    void stop();

    // The base the download addresses are built on.
    std::string publicUrl() const;

    // One action query handled at once on the calling thread (for tests and
    // the benchmark): status 200 with the zlib body, or 400 with a text.
    Reply action(const std::string& target, const std::string& clientAddress = {});

    struct Internals; // the library's callbacks

private:
    // Answers at once or hands the request to the lanes; the library's result.
    int route(MHD_Connection* c, Exchange& ex);
    const Handler* handlerOf(std::string_view path) const;
    bool hostAllowed(std::string_view host) const;
    Reply actionReply(const Request& request);
    Reply reportReply(const Request& request);
    Reply assetReply(const Request& request);

    ReportService& service_;
    std::map<std::string, std::string> assets_;
    // By exact path, and by prefix (paths ending with '/'); filled before
    // the front starts.
    std::map<std::string, Handler, std::less<>> handlers_;
    std::map<std::string, Handler, std::less<>> prefixHandlers_;
    FrontOptions options_;
    TokenBuckets buckets_;
    std::unique_ptr<WorkLanes> lanes_;
    MHD_Daemon* daemon_ = nullptr;
    int listenSocket_ = -1;
    std::string boundHost_;
    int boundPort_ = 0;
    std::atomic<bool> stopping_ { false };
};

// The raw query string of a request target ("/Action?xyz" -> "xyz").
std::string rawQuery(const std::string& target);

} // namespace brevant::server
