#include "server/http/HttpFront.h"

#include "server/guard/ClientAddress.h"
#include "server/protocol/AnswerWriter.h"
#include "server/protocol/RequestDecoder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant::server {

namespace {

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The file name of a report address: a braced GUID, whose braces clients
// send as %7b and %7d (either case). Whether the name is one the service
// hands out is for reportFile to say.
std::string reportName(std::string_view encoded)
{
    std::string name;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const std::string_view rest = encoded.substr(i, 3);
        if (rest == "%7b" || rest == "%7B") {
            name += '{';
            i += 2;
        } else if (rest == "%7d" || rest == "%7D") {
            name += '}';
            i += 2;
        } else {
            name += encoded[i];
        }
    }
    return name;
}

bool isLetters(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

const char* const kBusy = "Too many requests from your address. Please wait a moment and try again.";
const char* const kDatabaseDown
    = "The report service cannot reach its database just now. Please try again in a minute.";

} // namespace

// One connection: the request it is on and, while the service works on
// it, the answer to come. Requests on a connection follow each other, so
// one record serves them all.
struct Exchange
{
    MHD_Connection* connection = nullptr;
    std::string client;
    std::string target; // raw, with the query string
    bool waiting = false; // suspended until the answer is ready
    HttpFront::Reply reply;
};

struct HttpFront::Internals
{
    static MHD_Result send(MHD_Connection* c, const Reply& reply, const char* extraName = nullptr,
        const char* extraValue = nullptr)
    {
        MHD_Response* r = nullptr;
        if (!reply.file.empty()) {
            int fd = ::open(reply.file.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st
            {
            };
            if (fd >= 0 && ::fstat(fd, &st) == 0)
                // Sent from the file by the kernel: a large report costs no memory.
                r = MHD_create_response_from_fd64(static_cast<uint64_t>(st.st_size), fd);
            if (!r) {
                if (fd >= 0)
                    ::close(fd);
                return send(c, Reply { 404, "This report is not available.", "text/plain" });
            }
        } else if (reply.shared) {
            // The library holds a reference until the answer is sent.
            auto* held = new std::shared_ptr<const std::string>(reply.shared);
            r = MHD_create_response_from_buffer_with_free_callback_cls((*held)->size(),
                const_cast<char*>((*held)->data()),
                [](void* cls) { delete static_cast<std::shared_ptr<const std::string>*>(cls); }, held);
            if (!r)
                delete held;
        } else {
            r = MHD_create_response_from_buffer(
                reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
        }
        if (!r)
            return MHD_NO;
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
        if (extraName)
            MHD_add_response_header(r, extraName, extraValue);
        MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(reply.status), r);
        MHD_destroy_response(r);
        return ok;
    }

    static void onConnection(void*, MHD_Connection* c, void** context, MHD_ConnectionNotificationCode code)
    {
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* ex = new Exchange;
            ex->connection = c;
            if (const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
                ex->client = clientKey(info->client_addr);
            *context = ex;
        } else {
            delete static_cast<Exchange*>(*context);
            *context = nullptr;
        }
    }

    static void* onUri(void*, const char* uri, MHD_Connection* c)
    {
        const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        auto* ex = info ? static_cast<Exchange*>(info->socket_context) : nullptr;
        if (ex) {
            ex->target = uri ? uri : "";
            ex->waiting = false;
        }
        return ex;
    }

    static MHD_Result onRequest(void* cls, MHD_Connection* c, const char*, const char* method, const char*,
        const char*, size_t* uploadSize, void** context)
    {
        auto* front = static_cast<HttpFront*>(cls);
        auto* ex = static_cast<Exchange*>(*context);
        if (!ex)
            return send(c, Reply { 500, "The service failed to handle the request.", "text/plain" });
        if (ex->waiting) {
            ex->waiting = false;
            return send(c, ex->reply);
        }
        if (*uploadSize != 0) {
            // Requests carry no body; a body is read and dropped.
            *uploadSize = 0;
            return MHD_YES;
        }
        if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
            return send(c, Reply { 405, "Only GET requests are served.", "text/plain" },
                MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        if (front->stopping_)
            return send(c, Reply { 503, "The service is shutting down.", "text/plain" });
        return static_cast<MHD_Result>(front->route(c, *ex));
    }
};

HttpFront::HttpFront(ReportService& service, std::map<std::string, std::string> assets, FrontOptions options)
    : service_(service)
    , assets_(std::move(assets))
    , options_(std::move(options))
    , buckets_(options_.requestsPerSecond, options_.requestBurst)
{
    auto action = [this](const Request& r) { return actionReply(r); };
    addHandler("/Action", action);
    addHandler("/AddPage", action);
    addHandler("/reports/", [this](const Request& r) { return reportReply(r); });
    addHandler("/tools/klev/assets/", [this](const Request& r) { return assetReply(r); });
    // For the load balancer, which asks every few seconds.
    addHandler("/health", [this](const Request&) {
        std::string problem = service_.health();
        return problem.empty() ? Reply { 200, "ok\n", "text/plain" }
                               : Reply { 503, "unhealthy: " + problem + "\n", "text/plain" };
    });
}

HttpFront::~HttpFront()
{
    stop();
    if (listenSocket_ >= 0 && !daemon_)
        ::close(listenSocket_);
}

void HttpFront::addHandler(const std::string& path, Handler handler)
{
    (path.ends_with('/') ? prefixHandlers_ : handlers_)[path] = std::move(handler);
}

void HttpFront::addDocument(const std::string& path, std::string contentType, std::string body)
{
    addHandler(path, [reply = Reply { 200, std::move(body), std::move(contentType) }](const Request& r) {
        return r.allowed ? reply : Reply { 429, kBusy, "text/plain" };
    });
}

const HttpFront::Handler* HttpFront::handlerOf(std::string_view path) const
{
    if (auto it = handlers_.find(path); it != handlers_.end())
        return &it->second;
    const Handler* found = nullptr;
    std::size_t longest = 0;
    for (const auto& [prefix, handler] : prefixHandlers_)
        if (path.starts_with(prefix) && prefix.size() > longest) {
            found = &handler;
            longest = prefix.size();
        }
    return found;
}

std::string rawQuery(const std::string& target)
{
    auto q = target.find('?');
    if (q == std::string::npos)
        return {};
    auto end = target.find('#', q);
    return target.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1);
}

std::string HttpFront::publicUrl() const
{
    if (!options_.publicUrl.empty()) {
        std::string u = options_.publicUrl;
        while (!u.empty() && u.back() == '/')
            u.pop_back();
        return u;
    }
    bool v6 = boundHost_.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + boundHost_ + "]" : boundHost_) + ":" + std::to_string(boundPort_);
}

HttpFront::Reply HttpFront::action(const std::string& target, const std::string& clientAddress)
{
    std::string query = rawQuery(target);
    if (query.empty())
        return Reply { 400, "The request holds no document.", "text/plain" };
    auto decoded = decodeRequest(query);
    if (auto* err = std::get_if<DecodeError>(&decoded))
        return Reply { 400, err->text, "text/plain" };
    RequestContext ctx { publicUrl(), clientAddress };
    return Reply { 200, service_.answerBody(std::get<TKLEVRequest>(decoded), ctx),
        "application/octet-stream" };
}

HttpFront::Reply HttpFront::reportReply(const Request& r)
{
    if (!r.allowed)
        return Reply { 429, kBusy, "text/plain" };
    constexpr std::string_view reports = "/reports/";
    std::string_view path = r.path;
    if (!path.ends_with(".pdf") || path.size() >= 128)
        return Reply { 404, "Not found.", "text/plain" };
    auto file
        = service_.reportFile(reportName(path.substr(reports.size(), path.size() - reports.size() - 4)));
    if (!file)
        return Reply { 404, "This report is not available.", "text/plain" };
    Reply reply { 200, {}, "application/pdf" };
    reply.file = *file;
    return reply;
}

HttpFront::Reply HttpFront::assetReply(const Request& r)
{
    if (!r.allowed)
        return Reply { 429, kBusy, "text/plain" };
    constexpr std::string_view assets = "/tools/klev/assets/";
    std::string_view path = r.path;
    if (path.ends_with(".png") && isLetters(path.substr(assets.size(), path.size() - assets.size() - 4)))
        if (auto it = assets_.find(std::string(path.substr(assets.size()))); it != assets_.end())
            return Reply { 200, {}, "image/png",
                // The assets live as long as the front: shared without a copy.
                std::shared_ptr<const std::string>(std::shared_ptr<void> {}, &it->second) };
    return Reply { 404, "Not found.", "text/plain" };
}

HttpFront::Reply HttpFront::actionReply(const Request& r)
{
    std::string query = rawQuery(r.target);
    if (query.empty())
        return Reply { 400, "The request holds no document.", "text/plain" };
    auto decoded = decodeRequest(query);
    if (auto* err = std::get_if<DecodeError>(&decoded))
        return Reply { 400, err->text, "text/plain" };
    auto request = std::get<TKLEVRequest>(std::move(decoded));
    if (!r.allowed)
        return Reply { 200, encodeAnswerBody(writeAnswerXml(refusalOf(request.statuscd, kBusy))),
            "application/octet-stream" };

    RequestContext ctx { publicUrl(), r.client };
    auto admission = service_.admit(request, ctx);
    if (admission.refusal)
        return Reply { 200, encodeAnswerBody(writeAnswerXml(*admission.refusal)),
            "application/octet-stream" };
    Reply later;
    later.lane = admission.lane;
    later.delayMs = admission.delayMs;
    later.urgent = admission.urgent;
    later.work = [this, request = std::move(request), ctx = std::move(ctx)] {
        try {
            return Reply { 200, {}, "application/octet-stream", service_.sharedAnswerBody(request, ctx) };
        } catch (const StoreUnavailable& e) {
            // Told in the answer the tool shows; the next request tries the
            // database again.
            std::cerr << "brevant-report-service: " << e.what() << std::endl;
            return Reply { 200, encodeAnswerBody(writeAnswerXml(refusalOf(request.statuscd, kDatabaseDown))),
                "application/octet-stream" };
        }
    };
    return later;
}

namespace {

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

// The host part of "host", "host:port" or "[v6]:port", lower case, without a
// trailing dot.
std::string hostPart(std::string_view value)
{
    if (value.starts_with('[')) {
        auto end = value.find(']');
        return lowerAscii(value.substr(0, end == std::string_view::npos ? value.size() : end + 1));
    }
    if (auto colon = value.rfind(':'); colon != std::string_view::npos)
        value = value.substr(0, colon);
    if (value.ends_with('.'))
        value.remove_suffix(1);
    return lowerAscii(value);
}

std::string urlHost(const std::string& url)
{
    auto start = url.find("://");
    std::string_view rest(url);
    rest = rest.substr(start == std::string::npos ? 0 : start + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    return hostPart(rest);
}

} // namespace

bool HttpFront::hostAllowed(std::string_view value) const
{
    const std::string host = hostPart(value);
    // An address cannot be rebound to another machine, and a browser sends
    // the name it resolved, never the address behind it.
    in_addr v4 {};
    in6_addr v6 {};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']'
        && ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1)
        return true;
    if (host == "localhost" || host == lowerAscii(boundHost_) || host == urlHost(options_.publicUrl))
        return true;
    return std::any_of(options_.allowedHosts.begin(), options_.allowedHosts.end(),
        [&](const std::string& allowed) { return hostPart(allowed) == host; });
}

int HttpFront::route(MHD_Connection* c, Exchange& ex)
{
    // Clients of HTTP/1.0 may send no Host; browsers always do.
    if (const char* host = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
        host && !hostAllowed(host))
        return Internals::send(c,
            Reply { 421, "This service does not answer to the name " + hostPart(host) + ".", "text/plain" });

    std::string_view path(ex.target);
    path = path.substr(0, path.find('?'));
    const Request request { path, ex.target, ex.client, buckets_.take(ex.client, steadyMs()) };
    const Handler* handler = handlerOf(path);
    Reply reply = handler ? (*handler)(request)
        : request.allowed ? Reply { 404, "Not found.", "text/plain" }
                          : Reply { 429, kBusy, "text/plain" };
    if (!reply.work) {
        if (reply.status == 429)
            return Internals::send(c, reply, "Retry-After", "2");
        return Internals::send(c, reply);
    }

    ex.waiting = true;
    MHD_suspend_connection(c);
    Exchange* exchange = &ex;
    lanes_->postAfter(
        reply.delayMs, static_cast<std::size_t>(reply.lane),
        [exchange, c, work = std::move(reply.work)](bool cancelled) {
            Reply answer { 503, "The service is shutting down.", "text/plain" };
            if (!cancelled) {
                try {
                    answer = work();
                } catch (const std::exception& e) {
                    std::cerr << "brevant-report-service: request failed: " << e.what() << std::endl;
                    answer = Reply { 500, "The service failed to handle the request.", "text/plain" };
                }
            }
            exchange->reply = std::move(answer);
            // The connection is the library's again from here on.
            MHD_resume_connection(c);
        },
        reply.urgent);
    return MHD_YES;
}

int HttpFront::bind(const std::string& host, int port)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return -1;
    int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    int yes = 1;
    bool ok = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0
        && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0;
    ::freeaddrinfo(found);
    sockaddr_storage bound {};
    socklen_t len = sizeof bound;
    if (!ok || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    listenSocket_ = fd;
    boundHost_ = name;
    boundPort_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                   : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return boundPort_;
}

bool HttpFront::start()
{
    if (listenSocket_ < 0 || daemon_)
        return false;
    lanes_ = std::make_unique<WorkLanes>(std::vector<int> { std::max(1, options_.workers), 2, 2 });
    // Each connection reads into a buffer of its own of this size, which the
    // request line and headers must fit (the library keeps a few hundred
    // bytes of it for itself); a longer line is refused with 414, longer
    // headers with 431.
    std::size_t memory = options_.headerBytes + 256;
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &Internals::onRequest, this,
        MHD_OPTION_LISTEN_SOCKET, listenSocket_, MHD_OPTION_THREAD_POOL_SIZE,
        static_cast<unsigned>(std::max(1, options_.networkThreads)), MHD_OPTION_CONNECTION_LIMIT,
        options_.maxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, options_.connectionsPerAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, options_.readTimeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        memory, MHD_OPTION_NOTIFY_CONNECTION, &Internals::onConnection, this, MHD_OPTION_URI_LOG_CALLBACK,
        &Internals::onUri, this, MHD_OPTION_END);
    if (!daemon_) {
        lanes_.reset();
        return false;
    }
    return true;
}

void HttpFront::stop()
{
    if (!daemon_)
        return;
    stopping_ = true;
    // Answers every waiting connection (running work finishes first) before
    // the library closes them.
    lanes_->stop();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    listenSocket_ = -1;
}

} // namespace brevant::server
