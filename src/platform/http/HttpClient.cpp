#include "platform/http/HttpClient.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <curl/curl.h>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace brevant::http {

HttpStatusError::HttpStatusError(int status, std::string statusLine)
    : HttpClientError("HTTP error " + std::to_string(status) + ": " + statusLine)
    , status_(status)
    , statusLine_(std::move(statusLine))
{ }

TcpError::TcpError(int number, const std::string& text)
    : HttpClientError(text)
    , number_(number)
{ }

namespace {

struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

void ensureCurlGlobal()
{
    static CurlGlobal global;
}

enum class EventKind { Open, SendRequest, ReceiveResponse, Close, Progress };

struct Event
{
    EventKind kind;
    std::int64_t received = 0;
    std::int64_t total = 0;
};

// What the worker thread shares with the calling thread.
struct Transfer
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Event> events;
    bool done = false;

    // Owned by the worker until `done`.
    Response response;
    bool headerSeen = false; // of the current answer
    bool bodyTooLarge = false;
    std::size_t maxBodyBytes = 0;
    std::int64_t lastReceived = -1;
    int openConnections = 0; // made and not yet closed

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
        transfer->headerSeen = false;
    }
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
    if (transfer->response.body.size() + bytes > transfer->maxBodyBytes) {
        transfer->bodyTooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer->response.body.append(data, bytes);
    return bytes;
}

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
    return ::close(socket);
}

int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (downloaded != transfer->lastReceived) {
        transfer->lastReceived = downloaded;
        transfer->post({ EventKind::Progress, downloaded, downloadTotal });
    }
    return 0;
}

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
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl { nullptr, &curl_easy_cleanup };
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList { nullptr, &curl_slist_free_all };
    std::shared_ptr<Transfer> transfer = std::make_shared<Transfer>();
    char errorText[CURL_ERROR_SIZE] = {};
    CURLcode code = CURLE_OK;
    long osErrno = 0;
};

Response HttpClient::get(const std::string& url)
{
    ensureCurlGlobal();
    Call call;
    setUp(call, url);
    transfer(call);
    return outcome(call);
}

long HttpClient::timeoutSeconds() const
{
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

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, call.errorText);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, call.headerList.get());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, http10_ ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    // The body must arrive exactly as sent: the caller unpacks it itself.
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP_TRANSFER_DECODING, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, maxRedirects_);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");

    const long timeoutMs = static_cast<long>(timeout_.count());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs > 0 ? timeoutMs : 1L);
    // No progress at all for the time-out ends the call; a slow but moving
    // download does not.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeoutSeconds());

    // An empty proxy also keeps libcurl from taking one from the environment.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy_.server.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    if (!proxy_.server.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy_.port));
        if (!proxy_.username.empty() || !proxy_.password.empty()) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy_.username.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy_.password.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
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
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, transfer);
}

void HttpClient::transfer(Call& call)
{
    Transfer& shared = *call.transfer;
    std::thread worker([&call, &shared] {
        call.code = curl_easy_perform(call.curl.get());
        curl_easy_getinfo(call.curl.get(), CURLINFO_OS_ERRNO, &call.osErrno);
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
                shared.changed.wait_for(lock, std::chrono::milliseconds(pump_ ? 15 : 200),
                    [&] { return !shared.events.empty() || shared.done; });
            }
            pending.swap(shared.events);
            finished = shared.done;
        }
        for (const Event& event : pending)
            deliver(events_, event);
        if (finished)
            break;
        if (pump_)
            pump_();
    }
    worker.join();
}

Response HttpClient::outcome(Call& call) const
{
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
    if (call.code != CURLE_OK) {
        std::string text
            = call.errorText[0] ? std::string(call.errorText) : std::string(curl_easy_strerror(call.code));
        if (isTcpLayer(call.code))
            throw TcpError(
                call.osErrno != 0 ? static_cast<int>(call.osErrno) : static_cast<int>(call.code), text);
        throw OtherError(text);
    }
    if (response.status >= 400)
        throw HttpStatusError(response.status, response.statusLine);
    return response;
}

} // namespace brevant::http
