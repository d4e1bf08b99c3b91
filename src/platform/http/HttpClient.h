#pragma once

// A synchronous HTTP GET client on libcurl that behaves like the component the
// tool was designed around: one connection per call, events for the stages of
// a call delivered on the calling thread, and three classes of failure that
// the callers turn into messages for the user.
//
// The transfer runs on a worker thread so that the caller can keep its user
// interface painting through the `pump` callback while it waits; the class
// itself knows nothing of any toolkit.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brevant::http {

// Base of every failure of a call.
class HttpClientError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The server (or a proxy) answered with a status of 400 or more, or the call
// gave up after too many redirections or authentication attempts.
class HttpStatusError : public HttpClientError
{
public:
    HttpStatusError(int status, std::string statusLine);
    int status() const { return status_; }
    // The answer's status line as received, without its line break.
    const std::string& statusLine() const { return statusLine_; }

private:
    int status_;
    std::string statusLine_;
};

// The connection broke down after it had been made (time-out, reset, nothing
// received); carries an error number.
class TcpError : public HttpClientError
{
public:
    TcpError(int number, const std::string& text);
    int number() const { return number_; }

private:
    int number_;
};

// Everything else: name resolution, refused connections, bad addresses.
class OtherError : public HttpClientError
{
public:
    using HttpClientError::HttpClientError;
};

// A secure connection refused because the server's certificate failed its
// check; nothing of the request was sent.
class CertificateError : public HttpClientError
{
public:
    enum class Problem {
        Expired,
        NotYetValid,
        UnknownAuthority,
        WrongHostName,
        AuthorityFile, // the extra authorities could not be read
        Other,
    };
    CertificateError(Problem problem, const std::string& text);
    Problem problem() const { return problem_; }

private:
    Problem problem_;
};

// The text of a failed check: "Certificate check failed: the certificate of
// <server> has expired. Nothing was sent." and so on; `detail` is the TLS
// library's own words, used for a problem without a text of its own.
std::string CertificateFailureText(
    CertificateError::Problem problem, const std::string& server, const std::string& detail);

struct ProxySettings
{
    std::string server; // empty: no proxy
    int port = 0;
    std::string username;
    std::string password;
};

struct Events
{
    std::function<void()> onOpen; // connection made
    std::function<void()> onSendRequest; // request about to go out
    std::function<void()> onReceiveResponse; // answer's header arrived
    std::function<void()> onClose; // connection closed
    std::function<void(std::int64_t received, std::int64_t total)> onProgress;
};

struct Response
{
    int status = 0;
    std::string statusLine;
    std::vector<std::string> headerLines; // of the last answer, status line first
    std::string body; // bytes exactly as sent
};

class HttpClient
{
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    HttpClient();

    // The header set the report service has always been sent.
    static Headers serviceHeaders();

    void setHeaders(Headers headers) { headers_ = std::move(headers); }
    const Headers& headers() const { return headers_; }
    void setProxy(ProxySettings proxy) { proxy_ = std::move(proxy); }
    const ProxySettings& proxy() const { return proxy_; }
    ProxySettings& proxy() { return proxy_; }
    // Connect time-out, and the longest time the answer may stall.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    std::chrono::milliseconds timeout() const { return timeout_; }
    void setHttp10(bool on) { http10_ = on; }
    void setMaxRedirects(long count) { maxRedirects_ = count; }
    // An answer body larger than this fails the call instead of filling memory.
    void setMaxBodyBytes(std::size_t bytes) { maxBodyBytes_ = bytes; }
    // A PEM file of authorities trusted for https:// besides the system's
    // (empty: the system's only). Certificates are always checked, chain and
    // host name; there is no way to turn that off.
    void setExtraAuthorities(std::string pemFile) { extraAuthorities_ = std::move(pemFile); }

    Events& events() { return events_; }
    // Called on the calling thread, repeatedly, while a call runs.
    void setPump(std::function<void()> pump) { pump_ = std::move(pump); }

    // Sends one GET and returns the answer; throws one of the errors above.
    // Events and the pump run on the calling thread only.
    Response get(const std::string& url);

private:
    struct Call;
    // The three stages of get(): the libcurl handle set up from the settings,
    // the transfer on a worker thread with events and pump on this one, and
    // the mapping of its result to a response or one of the errors.
    void setUp(Call& call, const std::string& url) const;
    void transfer(Call& call);
    Response outcome(Call& call) const;
    long timeoutSeconds() const;
    // Whether the proxy refused the call for want of credentials.
    bool proxyRefused(const Call& call) const;
    // The proxy and account a remembered answer of the proxy is about.
    std::string proxyKey() const;

    Headers headers_;
    ProxySettings proxy_;
    std::chrono::milliseconds timeout_ { 60000 };
    bool http10_ = true;
    long maxRedirects_ = 10;
    std::size_t maxBodyBytes_ = std::size_t(512) << 20;
    std::string extraAuthorities_;
    // The proxy asked for Basic and nothing else; remembered so that later
    // calls to it need one round, not two.
    bool proxyAsksForBasicOnly_ = false;
    std::string proxyAsksForBasicOnlyOf_;
    Events events_;
    std::function<void()> pump_;
};

} // namespace brevant::http
