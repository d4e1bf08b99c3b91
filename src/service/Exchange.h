#pragma once

// The conversation with the report service: one request document out as the
// query string of a GET, one zlib-packed answer document back, read into the
// response record, with the account copied back into the request and the
// answer's follow-up steps run.
//
// The widgets stay outside: the exchange talks to them through ExchangeHost,
// so that the whole sequence runs in tests against a local server.

#include "platform/http/HttpClient.h"
#include "service/KLEVRecords.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brevant {

// An answer that cannot be unpacked. Not caught by the exchange: it ends the
// operation that made the call.
class AnswerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What one call gave its caller.
enum class ExchangeOutcome {
    Decoded, // a fresh answer was read into the response record
    Failed, // transport failure, already shown to the user
    NoAnswer, // an answer of 4 bytes or fewer, ignored
};

// The form's side of an exchange: its panels and the follow-up steps.
class ExchangeHost
{
public:
    virtual ~ExchangeHost() = default;
    virtual void ShowRequestStatus(const std::string& text) = 0;
    virtual void HideRequestStatus() = 0;
    virtual void ShowMessagePanel(const std::string& text, int kind) = 0;

    // After a list answer (codes 5 and 22), in this order.
    virtual void FillMyReports() = 0;
    virtual void FillMySearches() = 0;
    virtual void FillPendingPages() = 0;
    // After a search-times answer (code 9), in this order.
    virtual void StartSearchTimers() = 0;
    virtual void NavigateSearchResults() = 0;
    // After every decoded add-page answer.
    virtual void AddPendingPage() = 0;
};

// Upper bound of an unpacked answer: a small hostile body must not exhaust
// memory.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t(64) << 20;

// Unpacks a zlib stream; throws AnswerError ("Error - invalid header" when
// the first two bytes, read big-endian, are not a multiple of 31).
std::string InflateAnswer(std::string_view body, std::size_t limit = kMaxAnswerBytes);

// The address of a request: http://host:port + path + "?" + the encoded document.
std::string ServiceAddress(
    const std::string& host, int port, std::string_view path, std::string_view document);

// The text shown in the message panel for a failed call.
std::string TransportFailureText(const http::HttpClientError& error);

class Exchange
{
public:
    // The records and the answer text are the form's; the exchange keeps
    // references to them for its whole life. Installs the client's events.
    Exchange(http::HttpClient& client, ExchangeHost& host, TKLEVRequest& request, TKLEVResponse& response,
        std::string& responseXml);

    void setServer(std::string host, int port);

    // Both show their progress and their transport failures themselves.
    // Errors of decoding (AnswerError, XmlError) are thrown to the caller.
    // Before sending, the response's status code, message and report address
    // are marked absent and the answer text emptied, so that nothing left
    // from an earlier answer can pass for the answer to this request.
    ExchangeOutcome SendActionRequest(std::string_view document);
    ExchangeOutcome SendAddPageRequest(std::string_view document);

private:
    ExchangeOutcome send(std::string_view path, std::string_view document);
    void copyBack();

    void clHttpKLEVServerOpen();
    void clHttpKLEVServerSendRequest();
    void clHttpKLEVServerReceiveResponse();
    void clHttpKLEVServerClose();

    http::HttpClient& client_;
    ExchangeHost& host_;
    TKLEVRequest& request_;
    TKLEVResponse& response_;
    std::string& responseXml_;
    std::string serverHost_ = "localhost";
    int serverPort_ = 8080;
};

} // namespace brevant
