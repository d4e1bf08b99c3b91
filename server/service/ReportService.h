#pragma once

// The service's answers to each action code: accounts, sessions, searches,
// reports and their pages, PDFs and e-mail. Transport-free: the HTTP front
// hands in decoded requests and writes the answers out.

#include "server/mail/Mailer.h"
#include "server/net/CaptureGate.h"
#include "server/protocol/Messages.h"
#include "server/storage/Store.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace brevant::server {

struct ReportPdfInput
{
    std::string reportName;
    std::string date;
    std::vector<ReportPage> pages;
    // The PNG bytes of a completed page, read when the page is drawn.
    std::function<std::string(int64_t pageId)> capture;
};

// Renders a report as PDF bytes; nothing (with an error text) on failure.
class PdfComposer
{
public:
    virtual ~PdfComposer() = default;
    virtual std::optional<std::string> compose(const ReportPdfInput& input, std::string& error) = 0;
};

struct ServiceOptions
{
    int64_t sessionSeconds = 12 * 3600;
    int64_t reminderSeconds = 24 * 3600;
    std::string reportsDir; // where printed PDFs are kept for download
    int64_t downloadSeconds = 24 * 3600; // how long they are kept
    // Wait times before any page of a database has been measured.
    std::map<int, uint32_t> defaultSeconds { { 0, 6 }, { 1, 8 }, { 2, 8 }, { 3, 6 }, { 4, 6 } };
    QueueLimits queue;
    // Pages may be captured from this machine and private networks (tests,
    // offline demonstrations); off, captures reach public addresses only.
    bool allowPrivateCaptures = false;
    // Looks host names up when a page is added, so that a name of a private
    // address is refused at once; without one, only addresses and local
    // names are judged then (the capture gate still resolves every name).
    Resolver resolver;
    // Refresh answers kept ready per account, most recently used first.
    size_t cachedAnswers = 64;
};

struct RequestContext
{
    std::string baseUrl; // "http://host:port" as the client addressed us
};

class ReportService
{
public:
    using Clock = std::function<int64_t()>; // seconds since the epoch

    ReportService(
        Store& store, Mailer& mailer, PdfComposer* composer, ServiceOptions options, Clock clock = {});

    TKLEVResponse handle(const TKLEVRequest& request, const RequestContext& context);
    // The answer in its transport form. A refresh of an account whose lists
    // have not changed is answered from a cache.
    std::string answerBody(const TKLEVRequest& request, const RequestContext& context);

    // Called after a page has been queued for capture.
    std::function<void()> onPageQueued;

    // The file of a printed report, by the token of its download address.
    std::optional<std::string> reportFile(const std::string& token) const;

    // Wait time per database, measured or default.
    uint32_t averageSeconds(int websiteId);

private:
    TKLEVResponse login(const TKLEVRequest& r);
    TKLEVResponse registerAccount(const TKLEVRequest& r);
    TKLEVResponse search(const TKLEVRequest& r);
    TKLEVResponse reminder(const TKLEVRequest& r);
    TKLEVResponse emailReport(const TKLEVRequest& r, const Account& a);
    TKLEVResponse addPage(const TKLEVRequest& r, const Account& a);
    TKLEVResponse refresh(const TKLEVRequest& r, const Account& a);
    TKLEVResponse printReport(const TKLEVRequest& r, const Account& a, const RequestContext& c);
    TKLEVResponse updateDetails(const TKLEVRequest& r, const Account& a);

    std::optional<Account> sessionAccount(const TKLEVRequest& r);
    TKLEVResponse signedIn(int statuscd, const std::string& message, const Account& a, const TKLEVRequest& r);
    TKLEVResponse withLists(TKLEVResponse answer, const Account& a);
    std::optional<std::string> renderReport(const Account& a, const std::string& name, std::string& error);
    void removeOldDownloads();
    std::string today() const;
    int64_t now() const;

    Store& store_;
    Mailer& mailer_;
    PdfComposer* composer_;
    ServiceOptions options_;
    Clock clock_;

    struct CachedAnswer
    {
        int64_t accountId = 0;
        uint64_t version = 0;
        std::string guid, password; // the parts of the answer that come from the request
        std::string body;
    };
    std::mutex cacheMutex_;
    std::list<CachedAnswer> cache_;
};

TKLEVResponse refusal(int statuscd, const std::string& message);

} // namespace brevant::server
