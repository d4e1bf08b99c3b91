#pragma once

// The conversation with the report service: one request document out as the
// query string of a GET, one zlib-packed answer document back, read into the
// response record, with the account copied back into the request. The
// exchange says which follow-up steps the answer calls for; its caller, the
// form, runs them.
//
// The widgets stay outside: the exchange shows its progress and failures
// through ExchangeHost, so that the whole sequence runs in tests against a
// local server.

#include "platform/config/Config.h"
#include "platform/http/HttpClient.h"
#include "service/KLEVRecords.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// An answer that cannot be unpacked. Not caught by the exchange: it ends the
// operation that made the call.
class AnswerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How one call ended.
enum class ExchangeOutcome {
    Decoded, // a fresh answer was read into the response record
    Failed, // transport failure, already shown to the user
    NoAnswer, // an answer of 4 bytes or fewer, ignored
};

// The steps an answer calls for after it has been read.
enum class FollowUp {
    FillMyReports,
    FillMySearches,
    FillPendingPages,
    StartSearchTimers,
    NavigateSearchResults,
    AddPendingPage,
};

// What one call gave its caller.
struct ExchangeResult
{
    ExchangeOutcome outcome = ExchangeOutcome::Failed;
    // The answer's code; absent unless the outcome is Decoded.
    std::int32_t statuscd = kAbsentInteger;
    // The steps to run, in this order: after a list answer (codes 5 and 22)
    // the three list fills, after a search-times answer (code 9) the timers
    // and then the navigation, after every decoded add-page answer the
    // pending-page step.
    std::vector<FollowUp> followUps;
};

// The form's panels, as the exchange uses them while a call runs.
class ExchangeHost
{
public:
    virtual ~ExchangeHost() = default;
    virtual void ShowRequestStatus(const std::string& text) = 0;
    virtual void HideRequestStatus() = 0;
    virtual void ShowMessagePanel(const std::string& text, int kind) = 0;
};

// Whoever runs the follow-up steps: the form, or a test in its place.
class FollowUpSteps
{
public:
    virtual ~FollowUpSteps() = default;
    virtual void FillMyReports() = 0;
    virtual void FillMySearches() = 0;
    virtual void FillPendingPages() = 0;
    virtual void StartSearchTimers() = 0;
    virtual void NavigateSearchResults() = 0;
    virtual void AddPendingPage() = 0;
};

// Runs a result's follow-up steps in their order.
void RunFollowUps(const ExchangeResult& result, FollowUpSteps& steps);

// The records one call works on: the request whose account fields the answer
// updates, the response record and the answer text it is read into.
struct ExchangeRecords
{
    TKLEVRequest& request;
    TKLEVResponse& response;
    std::string& responseXml;
};

// Upper bound of an unpacked answer: a small hostile body must not exhaust
// memory.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t(64) << 20;

// Unpacks a zlib stream; throws AnswerError ("Error - invalid header" when
// the first two bytes, read big-endian, are not a multiple of 31).
std::string InflateAnswer(std::string_view body, std::size_t limit = kMaxAnswerBytes);

// The address of a request: scheme://host:port + path + "?" + the encoded
// document.
std::string ServiceAddress(const ServiceOrigin& origin, std::string_view path, std::string_view document);

// The text shown in the message panel for a failed call.
std::string TransportFailureText(const http::HttpClientError& error);

class Exchange
{
public:
    // Installs the client's events; the exchange uses client and host for
    // its whole life, records only during a call.
    Exchange(http::HttpClient& client, ExchangeHost& host);

    // An origin with a problem fails every call with the problem's text.
    void setServer(ServiceOrigin origin);
    // Plain HTTP to host and port.
    void setServer(std::string host, int port);
    const ServiceOrigin& server() const { return server_; }

    // Both show their progress and their transport failures themselves.
    // Errors of decoding (AnswerError, XmlError) are thrown to the caller.
    // Before sending, the response's status code, message and report address
    // are marked absent and the answer text emptied, so that nothing left
    // from an earlier answer can pass for the answer to this request.
    ExchangeResult SendActionRequest(std::string_view document, const ExchangeRecords& records);
    ExchangeResult SendAddPageRequest(std::string_view document, const ExchangeRecords& records);

private:
    ExchangeResult send(std::string_view path, std::string_view document, const ExchangeRecords& records);

    void clHttpKLEVServerOpen();
    void clHttpKLEVServerSendRequest();
    void clHttpKLEVServerReceiveResponse();
    void clHttpKLEVServerClose();

    http::HttpClient& client_;
    ExchangeHost& host_;
    ServiceOrigin server_;
};

} // namespace brevant
