#pragma once

// Everything the service keeps: accounts, sessions, searches with their
// per-database items, reports, report pages and their captures. One SQLite
// file in WAL mode, migrated on open. All calls are safe from any thread.

#include "server/guard/RateLimits.h"
#include "server/protocol/Messages.h"
#include "server/storage/Sqlite.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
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
    std::string error;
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

class Store
{
public:
    explicit Store(const std::string& path, Durability durability = Durability::Full);

    int schemaVersion();
    // The version this program migrates a database to.
    static int latestSchemaVersion();

    // Accounts. User names are unique without regard to letter case.
    std::optional<int64_t> createAccount(const Account& a);
    std::optional<Account> accountByName(const std::string& username);
    std::optional<Account> accountById(int64_t id);
    // False when the new user name belongs to another account.
    bool updateAccount(int64_t id, const std::string& firstname, const std::string& lastname,
        const std::string& username, const std::optional<std::string>& passwordHash);
    void setResetHash(int64_t id, const std::string& hash, int64_t expires);

    // Sessions: a token maps to an account until it expires; each use moves
    // the expiry to newExpiry.
    void createSession(const std::string& token, int64_t accountId, int64_t expires);
    std::optional<int64_t> sessionAccount(const std::string& token, int64_t now, int64_t newExpiry);
    // Ends every session of the account but the one of keepToken (may be empty).
    void endSessions(int64_t accountId, const std::string& keepToken);

    // Searches; accountId empty for a search run without a session. created:
    // seconds since the epoch.
    void createSearch(const std::string& guid, std::optional<int64_t> accountId, const std::string& date,
        const TSearchList& items, int64_t created);
    // Removes the searches that no account owns, created before the time
    // given; returns how many.
    int removeUnclaimedSearches(int64_t createdBefore);
    // The owner of a search: nothing when the search does not exist; an
    // empty inner value when nobody owns it yet.
    std::optional<std::optional<int64_t>> searchOwner(const std::string& guid);
    void claimSearch(const std::string& guid, int64_t accountId);
    std::optional<std::string> latestSearch(int64_t accountId);

    // Reports, one per account and name (letter case ignored).
    std::optional<Report> reportByName(int64_t accountId, const std::string& name);

    // Queues a page in one transaction: the report (and, when needed, a search
    // for it) is made only when the page is queued. The report belongs to the
    // page's search when the account owns it or nobody does (the account then
    // claims it), else to the account's latest search, else to a new one.
    PageAdded addPage(int64_t accountId, const NewPage& page, const QueueLimits& limits);

    AccountLists lists(int64_t accountId);
    // The version lists() would report now.
    uint64_t listsVersion(int64_t accountId);

    // Captures. nextCapture serves accounts in turn: the waiting page of the
    // account served longest ago, leaving out pages already being captured.
    std::optional<CaptureJob> nextCapture(const std::vector<int64_t>& busy = {});
    void finishCapture(
        int64_t pageId, int status, const std::string& png, const std::string& error, int64_t loadMs);
    std::vector<ReportPage> reportPages(int64_t reportId);
    // The PNG bytes of a completed page; empty when there are none.
    std::string captureOf(int64_t pageId);
    // Mean load time in whole seconds (rounded up) of the completed captures of
    // each website, over its latest 20.
    std::map<int, uint32_t> averageLoadSeconds();
    std::optional<uint32_t> averageLoadSeconds(int websiteId);

    // ---- Guard state ----------------------------------------------------
    // The counters of the login, registration and reminder limits, kept here
    // so that every instance of the service sees the same ones. Times are
    // milliseconds since the epoch.

    // Hands the counters of keys (an empty one for a key not kept) to change
    // and keeps what it leaves, in one write transaction; an empty counter
    // is removed.
    void updateThrottleCounters(const std::vector<std::string>& keys,
        const std::function<void(std::vector<ThrottleCounter>&)>& change);
    // Records an event of every key when each has had fewer events than its
    // limit at or after `since` (a limit of 0 or less: no limit); otherwise
    // records nothing and returns the index of the first key at its limit.
    std::optional<std::size_t> takeEvents(
        const std::vector<std::pair<std::string, int>>& keyLimits, int64_t since, int64_t now);
    // Forgets counters without activity since countersBefore (attempts a
    // stopped instance left running included) and events before eventsBefore.
    void forgetGuardState(int64_t countersBefore, int64_t eventsBefore);
    // ---- end of guard state ----------------------------------------------

private:
    void migrate();
    void changed(int64_t accountId);

    std::mutex mutex_;
    Connection db_;
    // In memory only: after a restart every account starts afresh.
    std::map<int64_t, uint64_t> versions_;
    uint64_t nextVersion_ = 1;
    std::map<int64_t, uint64_t> lastServed_;
    uint64_t serveCount_ = 0;
};

} // namespace brevant::server
