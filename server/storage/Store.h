#pragma once

// Everything the service keeps: accounts, sessions, searches with their
// per-database items, reports, report pages, their captures and printed
// files, and the state that several service instances share (list versions,
// the capture queue's leases, failed-login counters). Two implementations:
// a SQLite file (one machine) and PostgreSQL (several instances and capture
// workers on one database); openStore picks by the --db argument. All calls
// are safe from any thread.

#include "server/guard/RateLimits.h"
#include "server/protocol/Messages.h"
#include "server/storage/SqlSession.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevant::server {

struct Account
{
    int64_t id = 0;
    std::string username;
    std::string firstname;
    std::string lastname;
    std::string passwordHash;
    int notifyme = 0;
    std::string resetHash; // temporary password from a reminder, may be empty
    int64_t resetExpires = 0;
};

struct Report
{
    int64_t id = 0;
    int64_t accountId = 0;
    std::string name;
    std::string searchGuid;
    std::string date;
};

struct CaptureJob
{
    int64_t pageId = 0;
    int64_t accountId = 0;
    int websiteId = 0;
    std::string url;
    int attempt = 1; // 1 for the first claim of the page
};

// A page of a report; its capture is read on its own (captureOf), so that a
// long report never has every image in memory at once.
struct ReportPage
{
    int64_t id = 0;
    int number = 0; // 1-based, in the order the pages were added
    std::string url;
    std::string patentNo;
    std::string title;
    int status = 0;
    std::string error; // why it failed; for a completed page, a note on how it was kept
    int websiteId = 0;
};

struct AccountLists
{
    TViewDownloadReports reports;
    TViewMySearches searches;
    TPendingImagesList pending;
    // Changes whenever anything in these lists or the account changes.
    uint64_t version = 0;
};

// A page to add to a report, with the report and search it goes to.
struct NewPage
{
    std::string reportName;
    std::string searchGuid; // the search the page came from; may be empty or unknown
    std::string siteName; // for the search made when the account has none
    std::string imageGuid;
    int websiteId = 0;
    std::string url;
    std::string patentNo;
    std::string title;
    std::string date;
    int64_t now = 0;
};

// How many pages may wait for capture, per account and in all.
struct QueueLimits
{
    int perAccount = 50;
    int total = 500;
};

enum class PageAdd { Added, AlreadyQueued, GuidTaken, AccountQueueFull, QueueFull };

struct PageAdded
{
    PageAdd result = PageAdd::Added;
    std::string reportName; // as stored, when the page is in a report
};

// How much a commit waits for the disk. Full: an acknowledged write survives
// a power loss too; Normal: it survives a crash of the service only.
enum class Durability { Full, Normal };

// A page as captured: printed by the engine ("pdf"), or a screenshot ("png",
// every capture made before pages were printed). note, when not empty, says
// why a page is a screenshot; it becomes the page's text.
struct StoredCapture
{
    std::string format = "png";
    std::string bytes;
    std::string note;
};

// The pages waiting for capture, shared by every process that captures: a
// worker claims a page for a lease, renews the lease while it works, and
// reports the result; a page whose worker died is claimed again once its
// lease has ended. Accounts are served in turn.
class CaptureQueue
{
public:
    virtual ~CaptureQueue() = default;

    // The waiting page of the account served longest ago whose lease (if any)
    // has ended; nothing when none waits. A page whose captures were
    // interrupted kMaxCaptureAttempts times fails instead of being handed out.
    virtual std::optional<CaptureJob> claim(const std::string& worker, int64_t now, int64_t leaseSeconds) = 0;
    // False when the worker no longer holds the page (its lease ended and
    // another took it, or the page is done).
    virtual bool renew(int64_t pageId, const std::string& worker, int64_t now, int64_t leaseSeconds) = 0;
    // Stores the capture; false (and nothing stored) when the worker no longer
    // holds the page.
    virtual bool complete(
        int64_t pageId, const std::string& worker, const StoredCapture& capture, int64_t loadMs)
        = 0;
    // A screenshot capture.
    bool complete(int64_t pageId, const std::string& worker, const std::string& png, int64_t loadMs)
    {
        return complete(pageId, worker, StoredCapture { "png", png, {} }, loadMs);
    }
    // The capture failed: with retry the page waits again for any worker,
    // else it is marked failed with the error text.
    virtual bool fail(int64_t pageId, const std::string& worker, const std::string& error, bool retry) = 0;
};

constexpr int kMaxCaptureAttempts = 3;

class Store : public CaptureQueue
{
public:
    ~Store() override = default;

    // The schema version the database is at; kSchemaVersion once migrated.
    virtual int schemaVersion() = 0;
    // Empty when the database answers and its schema is this program's;
    // else what is wrong, for a health check.
    virtual std::string health() = 0;
    // The version this program migrates a database to.
    static int latestSchemaVersion();

    // Accounts. User names are unique without regard to letter case.
    virtual std::optional<int64_t> createAccount(const Account& a) = 0;
    virtual std::optional<Account> accountByName(const std::string& username) = 0;
    virtual std::optional<Account> accountById(int64_t id) = 0;
    // False when the new user name belongs to another account.
    virtual bool updateAccount(int64_t id, const std::string& firstname, const std::string& lastname,
        const std::string& username, const std::optional<std::string>& passwordHash)
        = 0;
    virtual void setResetHash(int64_t id, const std::string& hash, int64_t expires) = 0;

    // Sessions: a token maps to an account until it expires; each use moves
    // the expiry to newExpiry.
    // provedAt: when the session last proved the password (0: never).
    virtual void createSession(
        const std::string& token, int64_t accountId, int64_t expires, int64_t provedAt = 0)
        = 0;
    virtual int64_t sessionProvedAt(const std::string& token) = 0;
    virtual std::optional<int64_t> sessionAccount(const std::string& token, int64_t now, int64_t newExpiry)
        = 0;
    // Ends the session of token (nothing when there is none).
    virtual void endSession(const std::string& token) = 0;
    // Ends every session of the account but the one of keepToken (may be empty).
    virtual void endSessions(int64_t accountId, const std::string& keepToken) = 0;

    // Searches; accountId empty for a search run without a session. created:
    // seconds since the epoch.
    virtual void createSearch(const std::string& guid, std::optional<int64_t> accountId,
        const std::string& date, const TSearchList& items, int64_t created)
        = 0;
    // Removes the searches that no account owns, created before the time
    // given; returns how many.
    virtual int removeUnclaimedSearches(int64_t createdBefore) = 0;
    // The owner of a search: nothing when the search does not exist; an
    // empty inner value when nobody owns it yet.
    virtual std::optional<std::optional<int64_t>> searchOwner(const std::string& guid) = 0;
    virtual void claimSearch(const std::string& guid, int64_t accountId) = 0;
    virtual std::optional<std::string> latestSearch(int64_t accountId) = 0;

    // Reports, one per account and name (letter case ignored).
    virtual std::optional<Report> reportByName(int64_t accountId, const std::string& name) = 0;

    // Queues a page in one transaction: the report (and, when needed, a search
    // for it) is made only when the page is queued. The report belongs to the
    // page's search when the account owns it or nobody does (the account then
    // claims it), else to the account's latest search, else to a new one. The
    // limits hold across every instance on the database.
    virtual PageAdded addPage(int64_t accountId, const NewPage& page, const QueueLimits& limits) = 0;

    virtual AccountLists lists(int64_t accountId) = 0;
    // The version lists() would report now: it moves in the same transaction
    // as every write the lists show, on whichever instance made it.
    virtual uint64_t listsVersion(int64_t accountId) = 0;

    virtual std::vector<ReportPage> reportPages(int64_t reportId) = 0;
    // The PNG bytes of a completed page; empty when there are none.
    virtual std::string captureOf(int64_t pageId) = 0;
    // Mean load time in whole seconds (rounded up) of the completed captures of
    // each website, over its latest 20.
    virtual std::map<int, uint32_t> averageLoadSeconds() = 0;
    virtual std::optional<uint32_t> averageLoadSeconds(int websiteId) = 0;

    // Printed reports, kept for download by the token of their address, so
    // that any instance serves a link another one made.
    virtual void keepReportFile(
        const std::string& token, int64_t accountId, int64_t created, const std::string& pdf)
        = 0;
    virtual std::optional<std::string> reportFile(const std::string& token) = 0;
    virtual int removeReportFiles(int64_t createdBefore) = 0;

    // ---- Guard state: the counters of the login, registration and
    // reminder limits, kept here so that every instance of the service sees
    // the same ones. Times are milliseconds since the epoch.

    // Hands the counters of keys (an empty one for a key not kept) to change
    // and keeps what it leaves, in one write transaction that holds the keys
    // (another instance waits for them); an empty counter is removed.
    virtual void updateThrottleCounters(const std::vector<std::string>& keys,
        const std::function<void(std::vector<ThrottleCounter>&)>& change)
        = 0;
    // Records an event of every key when each has had fewer events than its
    // limit at or after `since` (a limit of 0 or less: no limit); otherwise
    // records nothing and returns the index of the first key at its limit.
    virtual std::optional<std::size_t> takeEvents(
        const std::vector<std::pair<std::string, int>>& keyLimits, int64_t since, int64_t now)
        = 0;
    // Addresses that signed in to an account: key names both.
    virtual void rememberSignIn(const std::string& key, int64_t at) = 0;
    virtual bool signedInBefore(const std::string& key, int64_t since) = 0;
    // Forgets counters without activity since countersBefore (attempts a
    // stopped instance left running included) and events before eventsBefore.
    virtual void forgetGuardState(int64_t countersBefore, int64_t eventsBefore) = 0;

    // One page at a time for tests and tools: a claim for this process with
    // a lease longer than any capture, and its result (status 2: captured).
    std::optional<CaptureJob> nextCapture(const std::vector<int64_t>& busy = {});
    void finishCapture(
        int64_t pageId, int status, const std::string& png, const std::string& error, int64_t loadMs);
};

// The store a --db argument names: a postgresql:// or postgres:// address,
// or a libpq key=value string that starts with host=, dbname=, service= or
// user=, opens PostgreSQL; anything else is the path of a SQLite file.
// Migrates the database to this program's schema; refuses one written by a
// newer version.
std::unique_ptr<Store> openStore(const std::string& dbArgument, Durability durability = Durability::Full);
bool isPostgresAddress(const std::string& dbArgument);

} // namespace brevant::server
