#pragma once

// The service's answers to each action code: accounts, sessions, searches,
// reports and their pages, PDFs and e-mail. Transport-free: the HTTP front
// hands in decoded requests and writes the answers out.

#include "server/guard/LoginGuard.h"
#include "server/guard/RateLimits.h"
#include "server/mail/MailQueue.h"
#include "server/mail/Mailer.h"
#include "server/net/CaptureGate.h"
#include "server/protocol/Messages.h"
#include "server/storage/Store.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace brevant::server {

struct ReportPdfInput
{
    std::string reportName;
    std::string date;
    std::vector<ReportPage> pages;
    // A completed page's capture, read when the page is joined: the PDF the
    // engine printed, or a PNG screenshot.
    std::function<std::string(int64_t pageId)> capture;
    // Whose report it is, for the cover.
    std::string accountName;
};

// Renders a report as a PDF file at path, written as it is drawn so that a
// long report never sits in memory whole; false (with an error text) on
// failure, when whatever was written at path may be removed.
class PdfComposer
{
public:
    virtual ~PdfComposer() = default;
    virtual bool compose(const ReportPdfInput& input, const std::string& path, std::string& error) = 0;
};

struct ServiceOptions
{
    int64_t sessionSeconds = 12 * 3600;
    int64_t reminderSeconds = 24 * 3600;
    // How long after a login with the password the password or the user
    // name may be changed.
    int64_t freshSignInSeconds = 10 * 60;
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

    // Failed logins, counted per user name (known or not) and per client
    // address; an attempt whose turn would come later than loginMaxWaitMs
    // from now is refused at once.
    FailureThrottle::Settings loginPerName { 5, 1000, 30'000, 15 * 60'000 };
    FailureThrottle::Settings loginPerAddress { 20, 1000, 30'000, 15 * 60'000 };
    FailureThrottle::Settings loginPerPair { 5, 1000, 30'000, 15 * 60'000 };
    int64_t loginMaxWaitMs = 30'000;
    // Password reminders per user name and per address within reminderWindowMs.
    int remindersPerName = 3;
    int remindersPerAddress = 10;
    int64_t reminderWindowMs = 3600'000;
    // Registrations per client address an hour (0: no limit), counted before
    // the password is hashed, so that a flood of them cannot keep the
    // hashing slots from logins.
    int registrationsPerAddress = 20;
    // Searches run without an account and never claimed by one are removed
    // after this long.
    int64_t unclaimedSearchSeconds = 24 * 3600;
};

struct RequestContext
{
    std::string baseUrl; // public base of download addresses, "http://host:port"
    std::string clientAddress; // what per-address limits count against
};

// The threads a request's work runs on. Hashing a password waits for one of
// a few slots and rendering a report can take long: neither may keep lists
// and searches waiting.
enum class WorkLane : std::size_t { Quick = 0, Hashing = 1, Rendering = 2 };

// Whether, when and where a request may be handled: refused at once, or
// handled on lane after delayMs (0: now).
struct Admission
{
    int64_t delayMs = 0;
    std::optional<TKLEVResponse> refusal;
    WorkLane lane = WorkLane::Quick;
    // Runs before the lane's other work: the login of a known account goes
    // ahead of registrations and reminders waiting for a hashing slot.
    bool urgent = false;
};

class ReportService
{
public:
    using Clock = std::function<int64_t()>; // seconds since the epoch

    ReportService(
        Store& store, Mailer& mailer, PdfComposer* composer, ServiceOptions options, Clock clock = {});

    // Asks before handling: failed logins space out further logins of the
    // same name and address. A login that is admitted must then be handled.
    Admission admit(const TKLEVRequest& request, const RequestContext& context);
    static WorkLane laneOf(const TKLEVRequest& request);
    TKLEVResponse handle(const TKLEVRequest& request, const RequestContext& context);
    // The answer in its transport form. A refresh of an account whose lists
    // have not changed is answered from a cache.
    std::string answerBody(const TKLEVRequest& request, const RequestContext& context);
    // The same, shared: a cached refresh answer (hundreds of kilobytes for a
    // big account) is handed out without a copy.
    std::shared_ptr<const std::string> sharedAnswerBody(
        const TKLEVRequest& request, const RequestContext& context);

    // Called after a page has been queued for capture.
    std::function<void()> onPageQueued;

    // The file of a printed report, by the token of its download address.
    std::optional<std::string> reportFile(const std::string& token) const;

    // Wait time per database, measured or default.
    uint32_t averageSeconds(int websiteId);

    // Empty while the service can do its work (its database answers and is
    // at this version's schema); else what is wrong. Asked every few seconds
    // by each load balancer, so answered from a second-old look.
    std::string health();

private:
    TKLEVResponse login(const TKLEVRequest& r, const RequestContext& c);
    TKLEVResponse registerAccount(const TKLEVRequest& r);
    TKLEVResponse search(const TKLEVRequest& r);
    TKLEVResponse reminder(const TKLEVRequest& r, const RequestContext& c);
    TKLEVResponse emailReport(const TKLEVRequest& r, const Account& a);
    TKLEVResponse addPage(const TKLEVRequest& r, const Account& a);
    TKLEVResponse refresh(const TKLEVRequest& r, const Account& a);
    TKLEVResponse printReport(const TKLEVRequest& r, const Account& a, const RequestContext& c);
    TKLEVResponse updateDetails(const TKLEVRequest& r, const Account& a);

    std::optional<Account> sessionAccount(const TKLEVRequest& r);
    TKLEVResponse signedIn(int statuscd, const std::string& message, const Account& a, const TKLEVRequest& r);
    TKLEVResponse withLists(TKLEVResponse answer, const Account& a);
    // Writes the report's PDF at path.
    bool renderReport(const Account& a, const std::string& name, const std::string& path, std::string& error);
    void removeOldDownloads();
    void removeUnclaimedSearches();
    std::string today() const;
    int64_t now() const;
    // Milliseconds since the epoch: the guard's counters are shared by every
    // instance of the service through the store.
    int64_t nowMs() const;

    Store& store_;
    MailQueue mail_;
    PdfComposer* composer_;
    ServiceOptions options_;
    Clock clock_;

    struct CachedAnswer
    {
        int64_t accountId = 0;
        uint64_t version = 0;
        std::string guid; // the part of the answer that comes from the request
        std::shared_ptr<const std::string> body;
    };
    std::mutex cacheMutex_;
    std::list<CachedAnswer> cache_;
    bool testClock_ = false;

    LoginGuard loginGuard_;
    EventLimits reminderLimits_;
    EventLimits registrationLimits_;
    std::mutex sweepMutex_;
    int64_t lastSweep_ = 0;

    std::mutex healthMutex_;
    std::chrono::steady_clock::time_point healthAt_ {};
    std::string healthProblem_;
};

TKLEVResponse refusal(int statuscd, const std::string& message);
// A refusal of a request, with the answer code the client shows as an error
// for that request's action.
TKLEVResponse refusalOf(int requestCode, const std::string& message);

} // namespace brevant::server
