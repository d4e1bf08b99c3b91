#include "server/http/HttpFront.h"

#include "server/protocol/AnswerWriter.h"
#include "server/protocol/RequestDecoder.h"

#include <fstream>
#include <httplib.h>
#include <iostream>
#include <sstream>
#include <sys/socket.h>

namespace brevant::server {

std::string rawQuery(const std::string& target)
{
    auto q = target.find('?');
    if (q == std::string::npos)
        return {};
    auto end = target.find('#', q);
    return target.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1);
}

HttpFront::HttpFront(ReportService& service, std::map<std::string, std::string> assets, int threads)
    : service_(service)
    , assets_(std::move(assets))
    , server_(std::make_unique<httplib::Server>())
{
    auto& s = *server_;
    s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    s.set_read_timeout(30, 0);
    s.set_write_timeout(30, 0);
    s.set_keep_alive_max_count(100);
    s.set_socket_options([this](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenSocket_ = sock;
    });

    auto onAction = [this](const httplib::Request& req, httplib::Response& res) {
        auto reply = action(req.target, req.get_header_value("Host"));
        res.status = reply.status;
        res.set_content(reply.body, reply.contentType.c_str());
    };
    s.Get("/Action", onAction);
    s.Get("/AddPage", onAction);

    // The name is a braced GUID; clients send the braces as %7b and %7d,
    // which the path arrives decoded from.
    s.Get(R"(/reports/(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})\.pdf)",
        [this](const httplib::Request& req, httplib::Response& res) {
            auto file = service_.reportFile(req.matches[1]);
            std::ifstream f(file.value_or(std::string()), std::ios::binary);
            if (!file || !f) {
                res.status = 404;
                res.set_content("This report is not available.", "text/plain");
                return;
            }
            std::stringstream bytes;
            bytes << f.rdbuf();
            res.set_content(bytes.str(), "application/pdf");
        });

    s.Get(R"(/tools/klev/assets/([A-Za-z]+\.png))",
        [this](const httplib::Request& req, httplib::Response& res) {
            auto it = assets_.find(req.matches[1]);
            if (it == assets_.end()) {
                res.status = 404;
                res.set_content("Not found.", "text/plain");
                return;
            }
            res.set_content(it->second, "image/png");
        });

    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) { }
        std::cerr << "brevant-report-service: request failed: " << what << std::endl;
        res.status = 500;
        res.set_content("The service failed to handle the request.", "text/plain");
    });
}

void HttpFront::addDocument(const std::string& path, std::string contentType, std::string body)
{
    std::string pattern;
    for (char c : path) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos)
            pattern += '\\';
        pattern += c;
    }
    server_->Get(pattern,
        [type = std::move(contentType), body = std::move(body)](
            const httplib::Request&, httplib::Response& res) { res.set_content(body, type.c_str()); });
}

HttpFront::~HttpFront()
{
    stop();
}

HttpFront::Reply HttpFront::action(const std::string& target, const std::string& host)
{
    std::string query = rawQuery(target);
    if (query.empty())
        return Reply { 400, "The request holds no document.", "text/plain" };
    auto decoded = decodeRequest(query);
    if (auto* err = std::get_if<DecodeError>(&decoded))
        return Reply { 400, err->text, "text/plain" };
    // The download address names us the way the client did, if that name is
    // a plain host[:port].
    bool plain = !host.empty() && host.size() < 256
        && host.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-:[]")
            == std::string::npos;
    RequestContext ctx;
    ctx.baseUrl = "http://" + (plain ? host : boundHost_ + ":" + std::to_string(boundPort_));
    auto answer = service_.handle(std::get<TKLEVRequest>(decoded), ctx);
    return Reply { 200, encodeAnswerBody(writeAnswerXml(answer)), "application/octet-stream" };
}

int HttpFront::bind(const std::string& host, int port)
{
    boundHost_ = host;
    if (port == 0)
        boundPort_ = server_->bind_to_any_port(host.c_str());
    else
        boundPort_ = server_->bind_to_port(host.c_str(), port) ? port : -1;
    // The library listens with a backlog of 5; under a burst of clients the
    // kernel would drop connection attempts and clients would wait seconds
    // for their retries. Listening again only raises the backlog.
    if (boundPort_ > 0 && listenSocket_ >= 0)
        ::listen(listenSocket_, SOMAXCONN);
    return boundPort_;
}

void HttpFront::start()
{
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void HttpFront::stop()
{
    if (server_)
        server_->stop();
    if (thread_.joinable())
        thread_.join();
}

} // namespace brevant::server
