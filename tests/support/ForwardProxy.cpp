#include "ForwardProxy.h"

namespace brevant::test {

namespace {

std::string base64(const std::string& text)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16)
            | (static_cast<unsigned char>(text[i + 1]) << 8) | static_cast<unsigned char>(text[i + 2]);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    if (i + 1 == text.size()) {
        const unsigned v = static_cast<unsigned char>(text[i]) << 16;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == text.size()) {
        const unsigned v
            = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

} // namespace

ForwardProxy::ForwardProxy(std::string username, std::string password)
    : expected_("Basic " + base64(username + ":" + password))
{
    server_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Proxy-Authorization") != expected_) {
            ++refused_;
            response.status = 407;
            response.set_header("Proxy-Authenticate", "Basic realm=\"test\"");
            response.set_content("proxy authentication required", "text/plain");
            return;
        }
        // "http://host:port/path?query" -> origin and the rest.
        const std::string& target = request.target;
        const std::size_t hostStart = target.find("://");
        const std::size_t pathStart
            = hostStart == std::string::npos ? std::string::npos : target.find('/', hostStart + 3);
        if (pathStart == std::string::npos) {
            response.status = 400;
            return;
        }
        {
            std::lock_guard lock(mutex_);
            lastTarget_ = target;
        }
        httplib::Client origin(target.substr(0, pathStart));
        httplib::Headers headers;
        for (const auto& [name, value] : request.headers) {
            if (name != "Proxy-Authorization" && name != "Host" && name != "REMOTE_ADDR"
                && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
                headers.emplace(name, value);
        }
        auto result = origin.Get(target.substr(pathStart), headers);
        if (!result) {
            response.status = 502;
            return;
        }
        ++forwarded_;
        response.status = result->status;
        const std::string type = result->get_header_value("Content-Type");
        response.set_content(result->body, type.empty() ? "application/octet-stream" : type);
    });
    server_.start();
}

std::string ForwardProxy::lastTarget() const
{
    std::lock_guard lock(mutex_);
    return lastTarget_;
}

} // namespace brevant::test
