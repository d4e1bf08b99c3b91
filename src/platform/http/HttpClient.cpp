/*
 * Sends one HTTP GET through libcurl and turns its result into a Response or one of the error
 * classes. get() builds an easy handle from the client's settings (setUp), runs curl_easy_perform
 * on a worker thread while the calling thread delivers queued events and runs the pump (transfer),
 * then maps the libcurl result (outcome). The libcurl callbacks run on the worker and write into a
 * shared Transfer. Its event queue and done flag are guarded by its mutex; the caller reads the
 * response fields only after the worker is joined. A proxy that refuses with only Basic offered
 * gets one retry with Basic, remembered for that proxy and account.
 */
#include "platform/http/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <curl/curl.h>
#include <deque>
#include <memory>
#include <mutex>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace brevant::http {

// For status 404 and status line "HTTP/1.1 404 Not Found" the message reads "HTTP error 404:
// HTTP/1.1 404 Not Found".
HttpStatusError::HttpStatusError(int status, std::string statusLine)
    : HttpClientError("HTTP error " + std::to_string(status) + ": " + statusLine)
    , status_(status)
    , statusLine_(std::move(statusLine))
{ }

TcpError::TcpError(int number, const std::string& text)
    : HttpClientError(text)
    , number_(number)
{ }

CertificateError::CertificateError(Problem problem, const std::string& text)
    : HttpClientError(text)
    , problem_(problem)
{ }

// For AuthorityFile, `detail` is the path of the PEM file (outcome passes extraAuthorities_). For
// Other, and for any value the switch does not name, it is the TLS text, shown in parentheses.
std::string CertificateFailureText(
    CertificateError::Problem problem, const std::string& server, const std::string& detail)
{
    using Problem = CertificateError::Problem;
    const std::string start = "Certificate check failed: the certificate of " + server;
    const std::string end = " Nothing was sent.";
    switch (problem) {
    case Problem::Expired:
        return start + " has expired." + end;
    case Problem::NotYetValid:
        return start + " is not valid yet." + end;
    case Problem::UnknownAuthority:
        return start + " was issued by an unknown authority." + end
            + " An organisation's own authority is added with BREVANT_REPORT_CA.";
    case Problem::WrongHostName:
        return start + " is made out for another host name." + end;
    case Problem::AuthorityFile:
        return "Certificate check failed: the authority file " + detail
            + " (BREVANT_REPORT_CA) holds no readable certificate." + end;
    case Problem::Other:
        break;
    }
    return start + " could not be verified (" + detail + ")." + end;
}

namespace {

// Its constructor runs curl_global_init and its destructor curl_global_cleanup.
struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

void ensureCurlGlobal()
{
    // A function-local static, so the global set-up runs once, thread-safely, on the first get();
    // the clean-up runs at process exit.
    static CurlGlobal global;
}

enum class EventKind { Open, SendRequest, ReceiveResponse, Close, Progress };

struct Event
{
    EventKind kind;
    // received and total are filled only for Progress events; the other kinds leave them 0.
    std::int64_t received = 0;
    std::int64_t total = 0;
};

// What the worker thread shares with the calling thread.
struct Transfer
{
    std::mutex mutex;
    // Notified after each post() and once when the worker sets done, so the waiting caller wakes
    // for either.
    std::condition_variable changed;
    std::deque<Event> events;
    bool done = false;

    // Owned by the worker until `done`.
    Response response;
    bool headerSeen = false; // of the current answer
    bool bodyTooLarge = false;
    std::size_t maxBodyBytes = 0;
    // Starts at -1 so that the first progress report, even at 0 bytes, posts an event.
    std::int64_t lastReceived = -1;
    // Raised in onPrereq and lowered in onCloseSocket only while above zero, so every Close event
    // pairs with an earlier Open.
    int openConnections = 0; // made and not yet closed
    std::string extraAuthorities; // PEM file, empty: none
    bool authorityFileBad = false;
    // The proxy's authentication offers of the current answer.
    std::vector<std::string> proxyChallenges;

    void post(Event event)
    {
        {
            std::lock_guard lock(mutex);
            events.push_back(event);
        }
        changed.notify_one();
    }
};

std::string trimLineBreak(std::string line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// libcurl calls this once per header line, including the status line and the blank line that ends
// each header. The status is the number after the first space: "HTTP/1.1 407 Proxy Authentication
// Required" gives 407, and a line without a space gives 0.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    std::string line = trimLineBreak(std::string(data, bytes));
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer (after a redirection, an authentication round or an
        // interim 100): its header replaces the previous one.
        transfer->response.headerLines.clear();
        transfer->response.statusLine = line;
        const auto space = line.find(' ');
        transfer->response.status = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
        // Cleared on each new status line, so each answer (interim 100, redirection, proxy round)
        // posts its own ReceiveResponse.
        transfer->headerSeen = false;
        transfer->proxyChallenges.clear();
    }
    constexpr std::string_view kChallenge = "proxy-authenticate:";
    // The name is compared case-insensitively and must be followed by at least one character;
    // leading spaces and tabs are dropped from the recorded value.
    if (line.size() > kChallenge.size()) {
        std::string name = line.substr(0, kChallenge.size());
        std::transform(
            name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        if (name == kChallenge) {
            const std::size_t value = line.find_first_not_of(" \t", kChallenge.size());
            transfer->proxyChallenges.push_back(
                value == std::string::npos ? std::string() : line.substr(value));
        }
    }
    // The blank line that ends the header is not stored, so headerLines holds the status line
    // first and then the fields.
    if (!line.empty())
        transfer->response.headerLines.push_back(line);
    if (line.empty() && !transfer->headerSeen) {
        transfer->headerSeen = true;
        transfer->post({ EventKind::ReceiveResponse });
    }
    return bytes;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Checked before appending, so the body never exceeds maxBodyBytes. Returning
    // CURL_WRITEFUNC_ERROR makes libcurl stop the transfer with a write error, which outcome
    // reports as the size message because it tests bodyTooLarge first.
    if (transfer->response.body.size() + bytes > transfer->maxBodyBytes) {
        transfer->bodyTooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer->response.body.append(data, bytes);
    return bytes;
}

// libcurl calls this after a connection is made and before the request goes out. With fresh
// connections forced in setUp, each request, redirections included, yields one Open followed by
// one SendRequest.
int onPrereq(void* user, char*, char*, int, int)
{
    auto* transfer = static_cast<Transfer*>(user);
    ++transfer->openConnections;
    transfer->post({ EventKind::Open });
    transfer->post({ EventKind::SendRequest });
    return CURL_PREREQFUNC_OK;
}

int onCloseSocket(void* user, curl_socket_t socket)
{
    auto* transfer = static_cast<Transfer*>(user);
    // Sockets of attempts that never connected close without an event.
    if (transfer->openConnections > 0) {
        --transfer->openConnections;
        transfer->post({ EventKind::Close });
    }
    // The result of close(), 0 on success, is what libcurl expects from this callback.
    return ::close(socket);
}

int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    // libcurl reports progress repeatedly even when nothing new arrived; only a changed byte count
    // posts an event, with total 0 while the size is unknown.
    if (downloaded != transfer->lastReceived) {
        transfer->lastReceived = downloaded;
        transfer->post({ EventKind::Progress, downloaded, downloadTotal });
    }
    // Any non-zero return would make libcurl abort the transfer.
    return 0;
}

// Adds the extra authorities to the store the connection checks against, so
// that the system's stay trusted too.
CURLcode onSslContext(CURL*, void* context, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->extraAuthorities.empty())
        return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
    // Counts only the certificates the store accepted. A missing file, or one that holds no
    // readable PEM certificate, leaves this at 0 and fails the handshake set-up with
    // CURLE_SSL_CACERT_BADFILE; the flag lets outcome report AuthorityFile.
    int added = 0;
    if (BIO* file = BIO_new_file(transfer->extraAuthorities.c_str(), "r")) {
        while (X509* certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr)) {
            if (X509_STORE_add_cert(store, certificate) == 1)
                ++added;
            X509_free(certificate);
        }
        BIO_free(file);
    }
    // The read loop ends when no further certificate is found, which leaves an entry on OpenSSL's
    // error queue; clearing it keeps that entry out of later TLS error reports on this thread.
    ERR_clear_error();
    if (added == 0) {
        transfer->authorityFileBad = true;
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

// Whether every authentication a proxy offers is Basic: only then does the
// password go to it in a form it can read.
bool onlyBasicOffered(const std::vector<std::string>& challenges)
{
    // A 407 with no Proxy-Authenticate line counts as not Basic-only, so it never triggers the
    // Basic retry.
    if (challenges.empty())
        return false;
    for (const std::string& challenge : challenges) {
        // The scheme is the text up to the first space, tab or comma: "Basic realm=\"corp\"" gives
        // "basic", while "NTLM" or "Negotiate" returns false.
        std::string scheme = challenge.substr(0, challenge.find_first_of(" \t,"));
        std::transform(
            scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
        if (scheme != "basic")
            return false;
    }
    return true;
}

// "host:port" of the address, for the texts of certificate failures.
std::string serverOf(const std::string& url)
{
    std::string server = url;
    if (CURLU* parsed = curl_url()) {
        if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
            char* host = nullptr;
            char* port = nullptr;
            if (curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK
                && curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
                server = std::string(host) + ":" + port;
            curl_free(host);
            curl_free(port);
        }
        curl_url_cleanup(parsed);
    }
    return server;
}

CertificateError::Problem certificateProblem(long verifyResult, const std::string& curlText)
{
    using Problem = CertificateError::Problem;
    // libcurl checks the name itself once the chain has held.
    if (curlText.find("subject name") != std::string::npos || curlText.find("host name") != std::string::npos)
        return Problem::WrongHostName;
    // X509 chain codes that the switch does not list, and X509_V_OK, become Other.
    switch (verifyResult) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return Problem::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return Problem::NotYetValid;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return Problem::UnknownAuthority;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return Problem::WrongHostName;
    default:
        break;
    }
    return Problem::Other;
}

// These codes mean the connection failed after it was made; outcome turns them into TcpError and
// every other failure into another class.
bool isTcpLayer(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return true;
    default:
        return false;
    }
}

// Runs the caller's handler of one event.
void deliver(const Events& events, const Event& event)
{
    switch (event.kind) {
    case EventKind::Open:
        if (events.onOpen)
            events.onOpen();
        break;
    case EventKind::SendRequest:
        if (events.onSendRequest)
            events.onSendRequest();
        break;
    case EventKind::ReceiveResponse:
        if (events.onReceiveResponse)
            events.onReceiveResponse();
        break;
    case EventKind::Close:
        if (events.onClose)
            events.onClose();
        break;
    case EventKind::Progress:
        if (events.onProgress)
            events.onProgress(event.received, event.total);
        break;
    }
}

} // namespace

HttpClient::HttpClient()
    : headers_(serviceHeaders())
{ }

HttpClient::Headers HttpClient::serviceHeaders()
{
    return {
        { "Accept",
            "image/gif, image/jpeg, image/pjpeg, image/pjpeg, application/vnd.ms-excel, "
            "application/vnd.ms-powerpoint, application/msword, application/x-ms-application, "
            "application/x-ms-xbap, application/vnd.ms-xpsdocument, application/xaml+xml, "
            "application/x-shockwave-flash, */*" },
        { "Accept-Charset", "utf-8" },
        { "Accept-Encoding", "gzip, deflate" },
        { "Accept-Language", "en-za" },
        { "User-Agent", "Mozilla/4.0 (compatible; Clever Internet Suite 7.0)" },
    };
}

// One call's libcurl handle and everything the handle points to; it stays in
// place from set-up to the end of the transfer.
struct HttpClient::Call
{
    // The handle owns the error buffer, header list and Transfer pointers given to it, so all of
    // them live in the same Call as the handle.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl { nullptr, &curl_easy_cleanup };
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList { nullptr, &curl_slist_free_all };
    // Held by pointer so that the address given to the callbacks stays fixed.
    std::shared_ptr<Transfer> transfer = std::make_shared<Transfer>();
    char errorText[CURL_ERROR_SIZE] = {};
    CURLcode code = CURLE_OK;
    // osErrno, verifyResult and connectCode are read from the handle by the worker after
    // curl_easy_perform, before the handle is closed.
    long osErrno = 0;
    long verifyResult = X509_V_OK;
    long connectCode = 0;
    std::string url;
    long proxyAuth = CURLAUTH_ANYSAFE;
};

Response HttpClient::get(const std::string& url)
{
    ensureCurlGlobal();
    // Authentication that shows the proxy the password (Basic) is offered
    // only to a proxy that asks for nothing else; a proxy that also names a
    // stronger way, or one libcurl cannot speak, never gets it.
    const bool basicProxy = proxyAsksForBasicOnly_ && proxyAsksForBasicOnlyOf_ == proxyKey();
    Call call;
    call.proxyAuth = basicProxy ? CURLAUTH_BASIC : CURLAUTH_ANYSAFE;
    setUp(call, url);
    transfer(call);
    // The retry needs a first call that was not already Basic, a 407 from the proxy, and only
    // Basic among the proxy's offers. The retry is a fresh Call, so its events reach the handlers
    // again and the first answer is dropped; whatever the retry ends in is what get() returns or
    // throws.
    if (!basicProxy && proxyRefused(call) && onlyBasicOffered(call.transfer->proxyChallenges)) {
        proxyAsksForBasicOnly_ = true;
        // Keyed by proxyKey, so a different server, port or user name no longer matches and starts
        // again with the safe methods.
        proxyAsksForBasicOnlyOf_ = proxyKey();
        Call again;
        again.proxyAuth = CURLAUTH_BASIC;
        setUp(again, url);
        transfer(again);
        return outcome(again);
    }
    return outcome(call);
}

std::string HttpClient::proxyKey() const
{
    // The password is left out, so changing only the password keeps the remembered answer; the
    // line breaks keep the three parts apart.
    return proxy_.server + '\n' + std::to_string(proxy_.port) + '\n' + proxy_.username;
}

bool HttpClient::proxyRefused(const Call& call) const
{
    if (proxy_.server.empty() || (proxy_.username.empty() && proxy_.password.empty()))
        return false;
    return call.connectCode == 407 || (call.code == CURLE_OK && call.transfer->response.status == 407);
}

long HttpClient::timeoutSeconds() const
{
    // Rounds milliseconds up to whole seconds, never below 1: 60000 gives 60, 1500 gives 2, 0
    // gives 1.
    return std::max(1L, (static_cast<long>(timeout_.count()) + 999) / 1000);
}

void HttpClient::setUp(Call& call, const std::string& url) const
{
    call.curl.reset(curl_easy_init());
    if (!call.curl)
        throw OtherError("Cannot create an HTTP connection");
    CURL* h = call.curl.get();

    struct curl_slist* list = nullptr;
    for (const auto& [name, value] : headers_)
        list = curl_slist_append(list, (name + ": " + value).c_str());
    // Every call has its own connection; nothing asks a proxy to keep one.
    list = curl_slist_append(list, "Proxy-Connection:");
    call.headerList.reset(list);
    call.transfer->maxBodyBytes = maxBodyBytes_;
    call.transfer->extraAuthorities = extraAuthorities_;
    call.url = url;

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // The transfer runs off the main thread, and this keeps libcurl from using signals for its
    // time-outs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, call.errorText);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, call.headerList.get());
    // http10_ starts true, so requests go out as HTTP/1.0 unless setHttp10(false) is called.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, http10_ ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    // The body must arrive exactly as sent: the caller unpacks it itself.
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // Chunked framing is still removed, so only the content encoding (gzip, deflate) stays in the
    // body.
    curl_easy_setopt(h, CURLOPT_HTTP_TRANSFER_DECODING, 1L);
    // More than maxRedirects_ redirections end with CURLE_TOO_MANY_REDIRECTS, which outcome
    // reports as a status error with the last answer's status.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, maxRedirects_);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Stated although they are libcurl's defaults: the chain and the host
    // name of every https:// server are checked, with nothing to turn it off.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, call.transfer.get());

    const long timeoutMs = static_cast<long>(timeout_.count());
    // libcurl treats a connect time-out of 0 as its own default, so a zero or negative setting
    // becomes 1 ms.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs > 0 ? timeoutMs : 1L);
    // No progress at all for the time-out ends the call; a slow but moving
    // download does not.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Less than 1 byte per second for timeoutSeconds() seconds (60 with the default) ends the call
    // with CURLE_OPERATION_TIMEDOUT.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeoutSeconds());

    // An empty proxy also keeps libcurl from taking one from the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy_.server.c_str());
    // An empty exclusion list also overrides NO_PROXY from the environment, so every host goes
    // through a configured proxy.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    if (!proxy_.server.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy_.port));
        if (!proxy_.username.empty() || !proxy_.password.empty()) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy_.username.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy_.password.c_str());
            // CURLAUTH_ANYSAFE leaves Basic out; Basic is used only when get() has chosen it for
            // this proxy and account.
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<unsigned long>(call.proxyAuth));
        }
    }

    Transfer* transfer = call.transfer.get();
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, transfer);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &onPrereq);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, transfer);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &onCloseSocket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, transfer);
    // Progress reporting must be switched on for the XFERINFO callback to be called at all.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, transfer);
}

void HttpClient::transfer(Call& call)
{
    Transfer& shared = *call.transfer;
    // The worker uses call and shared by reference, so it must be finished before transfer()
    // returns; the Joiner below joins it on any way out.
    std::thread worker([&call, &shared] {
        call.code = curl_easy_perform(call.curl.get());
        curl_easy_getinfo(call.curl.get(), CURLINFO_OS_ERRNO, &call.osErrno);
        curl_easy_getinfo(call.curl.get(), CURLINFO_SSL_VERIFYRESULT, &call.verifyResult);
        curl_easy_getinfo(call.curl.get(), CURLINFO_HTTP_CONNECTCODE, &call.connectCode);
        // Closing the handle closes a connection still open, which reports
        // its close event before the caller hears that the call is over.
        call.curl.reset();
        {
            std::lock_guard lock(shared.mutex);
            shared.done = true;
        }
        shared.changed.notify_one();
    });

    // The worker must be joined however the caller's handlers end.
    struct Joiner
    {
        std::thread& thread;
        ~Joiner()
        {
            if (thread.joinable())
                thread.join();
        }
    } joiner { worker };

    for (;;) {
        std::deque<Event> pending;
        bool finished = false;
        {
            std::unique_lock lock(shared.mutex);
            if (shared.events.empty() && !shared.done) {
                // With a pump the caller wakes at least every 15 ms so the pump can run; otherwise
                // every 200 ms. The predicate also catches events posted before the wait began.
                shared.changed.wait_for(lock, std::chrono::milliseconds(pump_ ? 15 : 200),
                    [&] { return !shared.events.empty() || shared.done; });
            }
            // The batch is taken under the lock and delivered without it, so a slow handler does
            // not hold up the worker's callbacks.
            pending.swap(shared.events);
            finished = shared.done;
        }
        for (const Event& event : pending)
            deliver(events_, event);
        // done is set after the handle is closed, so the last batch already holds any final Close
        // event; the pump does not run after the end.
        if (finished)
            break;
        if (pump_)
            pump_();
    }
    worker.join();
}

Response HttpClient::outcome(Call& call) const
{
    // Moved out first, so the status line is available to each error below.
    Response response = std::move(call.transfer->response);
    if (call.transfer->bodyTooLarge)
        throw OtherError("The answer is larger than " + std::to_string(maxBodyBytes_ >> 20) + " MiB");
    if (call.code == CURLE_TOO_MANY_REDIRECTS)
        throw HttpStatusError(response.status, response.statusLine);
    if (call.code == CURLE_OPERATION_TIMEDOUT) {
        const long seconds = timeoutSeconds();
        throw TcpError(ETIMEDOUT,
            "Connection timed out (no answer within " + std::to_string(seconds)
                + (seconds == 1 ? " second)" : " seconds)"));
    }
    // A failed transfer whose proxy CONNECT answered 400 or more reports the proxy's status, such
    // as 407, rather than libcurl's text.
    if (call.code != CURLE_OK && call.connectCode >= 400)
        throw HttpStatusError(static_cast<int>(call.connectCode), response.statusLine);
    if (call.code != CURLE_OK) {
        // libcurl's detailed error buffer is preferred; when it is empty, the generic text for the
        // code is used.
        std::string text
            = call.errorText[0] ? std::string(call.errorText) : std::string(curl_easy_strerror(call.code));
        using Problem = CertificateError::Problem;
        // Tested before the verification code, since a bad authority file stops the handshake
        // before any server certificate is checked.
        if (call.transfer->authorityFileBad)
            throw CertificateError(Problem::AuthorityFile,
                CertificateFailureText(Problem::AuthorityFile, serverOf(call.url), extraAuthorities_));
        if (call.code == CURLE_PEER_FAILED_VERIFICATION) {
            const Problem problem = certificateProblem(call.verifyResult, text);
            throw CertificateError(problem, CertificateFailureText(problem, serverOf(call.url), text));
        }
        if (isTcpLayer(call.code))
            throw TcpError(
                call.osErrno != 0 ? static_cast<int>(call.osErrno) : static_cast<int>(call.code), text);
        throw OtherError(text);
    }
    // Reached only by a completed transfer; a final status of 400 or more still fails, including a
    // 407 left after the Basic retry.
    if (response.status >= 400)
        throw HttpStatusError(response.status, response.statusLine);
    return response;
}

} // namespace brevant::http
