#include "service/Exchange.h"

#include "platform/text/CodePage.h"
#include "search/UrlEncode.h"
#include "service/AnswerReading.h"

#include <zlib.h>

namespace brevant {

namespace {

const char* const kProxyAdvice
    = " If you make use of a proxy server, please enter the proxy server settings on the \"Settings\" tab.";

// The error kind of the message panel.
constexpr int kErrorKind = 2;

// The service's address cannot be used; no proxy setting changes that.
class AddressProblem : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace

std::string InflateAnswer(std::string_view body, std::size_t limit)
{
    if (body.size() < 2)
        throw AnswerError("Error - invalid header");
    const unsigned header = (static_cast<unsigned char>(body[0]) << 8) | static_cast<unsigned char>(body[1]);
    if (header % 31 != 0)
        throw AnswerError("Error - invalid header");

    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        throw AnswerError("Error - cannot unpack the answer");
    struct End
    {
        z_stream& s;
        ~End() { inflateEnd(&s); }
    } end { stream };

    std::string out;
    std::size_t offset = 0;
    char chunk[65536];
    for (;;) {
        // zlib counts in 32-bit units; feed long bodies in pieces.
        if (stream.avail_in == 0 && offset < body.size()) {
            const std::size_t piece = std::min<std::size_t>(body.size() - offset, 1u << 30);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + offset));
            stream.avail_in = static_cast<uInt>(piece);
            offset += piece;
        }
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = sizeof chunk - stream.avail_out;
        if (out.size() + produced > limit) {
            throw AnswerError(
                "Error - the answer unpacks to more than " + std::to_string(limit >> 20) + " MiB");
        }
        out.append(chunk, produced);
        if (result == Z_STREAM_END)
            return out;
        if (result == Z_NEED_DICT)
            throw AnswerError("Error - the answer needs a preset dictionary");
        if (result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_STREAM_ERROR)
            throw AnswerError(std::string("Error - ") + (stream.msg ? stream.msg : "invalid data"));
        if (result == Z_BUF_ERROR && stream.avail_in == 0 && offset >= body.size())
            throw AnswerError("Error - the answer ends before its packed data");
    }
}

std::string ServiceAddress(const ServiceOrigin& origin, std::string_view path, std::string_view document)
{
    std::string url = origin.base();
    url += path;
    url += '?';
    url += URLEncode(document);
    return url;
}

std::string TransportFailureText(const http::HttpClientError& error)
{
    // A refused certificate is no matter of proxy settings.
    if (dynamic_cast<const http::CertificateError*>(&error))
        return std::string("Error Message: ") + error.what();
    if (const auto* status = dynamic_cast<const http::HttpStatusError*>(&error)) {
        return "Error Code: " + std::to_string(status->status()) + " Error Message: " + status->statusLine()
            + kProxyAdvice;
    }
    if (const auto* tcp = dynamic_cast<const http::TcpError*>(&error))
        return "Error Code: " + std::to_string(tcp->number()) + " Error Message: " + tcp->what()
            + kProxyAdvice;
    return std::string("Error Message: ") + error.what() + kProxyAdvice;
}

void RunFollowUps(const ExchangeResult& result, FollowUpSteps& steps)
{
    for (const FollowUp step : result.followUps) {
        switch (step) {
        case FollowUp::FillMyReports:
            steps.FillMyReports();
            break;
        case FollowUp::FillMySearches:
            steps.FillMySearches();
            break;
        case FollowUp::FillPendingPages:
            steps.FillPendingPages();
            break;
        case FollowUp::StartSearchTimers:
            steps.StartSearchTimers();
            break;
        case FollowUp::NavigateSearchResults:
            steps.NavigateSearchResults();
            break;
        case FollowUp::AddPendingPage:
            steps.AddPendingPage();
            break;
        }
    }
}

Exchange::Exchange(http::HttpClient& client, ExchangeHost& host)
    : client_(client)
    , host_(host)
{
    client_.events().onOpen = [this] { clHttpKLEVServerOpen(); };
    client_.events().onSendRequest = [this] { clHttpKLEVServerSendRequest(); };
    client_.events().onReceiveResponse = [this] { clHttpKLEVServerReceiveResponse(); };
    client_.events().onClose = [this] { clHttpKLEVServerClose(); };
    client_.events().onProgress = nullptr;
}

void Exchange::setServer(ServiceOrigin origin)
{
    server_ = std::move(origin);
}

void Exchange::setServer(std::string host, int port)
{
    ServiceOrigin origin;
    origin.host = std::move(host);
    origin.port = port;
    setServer(std::move(origin));
}

void Exchange::clHttpKLEVServerOpen()
{
    host_.ShowRequestStatus("Connected to server");
}

void Exchange::clHttpKLEVServerSendRequest()
{
    host_.ShowRequestStatus("Sending request to server...");
}

void Exchange::clHttpKLEVServerReceiveResponse()
{
    host_.ShowRequestStatus("Receiving response from server...");
}

void Exchange::clHttpKLEVServerClose()
{
    host_.ShowRequestStatus("Connection closed");
}

ExchangeResult Exchange::SendActionRequest(std::string_view document, const ExchangeRecords& records)
{
    ExchangeResult result = send("/Action", document, records);
    if (result.outcome != ExchangeOutcome::Decoded)
        return result;
    // The follow-ups go by the code of the first read.
    if (!ReadAnswerLists(records.response, records.responseXml))
        return result;
    if (result.statuscd == 5 || result.statuscd == 22)
        result.followUps = { FollowUp::FillMyReports, FollowUp::FillMySearches, FollowUp::FillPendingPages };
    else // the search-times answer, code 9
        result.followUps = { FollowUp::StartSearchTimers, FollowUp::NavigateSearchResults };
    return result;
}

ExchangeResult Exchange::SendAddPageRequest(std::string_view document, const ExchangeRecords& records)
{
    ExchangeResult result = send("/AddPage", document, records);
    if (result.outcome == ExchangeOutcome::Decoded)
        result.followUps = { FollowUp::AddPendingPage };
    return result;
}

namespace {

// The account and the last search travel with every later request.
void copyBack(const TKLEVResponse& response, TKLEVRequest& request)
{
    request.userprofile.guid = response.guid;
    request.userprofile.firstname = response.userprofile.firstname;
    request.userprofile.lastname = response.userprofile.lastname;
    request.userprofile.username = response.userprofile.username;
    request.statuscd = response.statuscd;
    if (!response.searchguid.empty())
        request.searchguid = response.searchguid;
}

} // namespace

ExchangeResult Exchange::send(
    std::string_view path, std::string_view document, const ExchangeRecords& records)
{
    TKLEVResponse& response = records.response;
    response.statuscd = kAbsentInteger;
    response.messagetext.clear();
    response.ReportDownloadPath.clear();
    records.responseXml.clear();

    host_.ShowRequestStatus("Connecting to server...");
    std::string body;
    std::string failure;
    try {
        if (!server_.problem.empty())
            throw AddressProblem(server_.problem);
        const std::string url = ServiceAddress(server_, path, document);
        try {
            body = client_.get(url).body;
        } catch (...) {
            host_.ShowRequestStatus("Closing connection to server...");
            throw;
        }
        host_.ShowRequestStatus("Closing connection to server...");
    } catch (const http::HttpClientError& error) {
        failure = TransportFailureText(error);
    } catch (const AddressProblem& error) {
        failure = std::string("Error Message: ") + error.what();
    } catch (const std::exception& error) {
        failure = std::string("Error Message: ") + error.what() + kProxyAdvice;
    }
    // The typed password travels with the one request it was typed for
    // (login, registration, new details); later requests carry none,
    // whatever the service answers.
    records.request.userprofile.password.clear();
    host_.HideRequestStatus();
    if (!failure.empty()) {
        // Whatever body came with a refused answer is not an answer.
        host_.ShowMessagePanel(failure, kErrorKind);
        return { ExchangeOutcome::Failed, kAbsentInteger, {} };
    }
    if (body.size() <= 4)
        return { ExchangeOutcome::NoAnswer, kAbsentInteger, {} };

    ReadAnswer(response, Win1252ToUtf8(InflateAnswer(body)), records.responseXml);
    copyBack(response, records.request);
    return { ExchangeOutcome::Decoded, response.statuscd, {} };
}

} // namespace brevant
