#pragma once

// Everything the service keeps: accounts, sessions, searches with their
// per-database items, reports, report pages and their captures. One SQLite
// file in WAL mode, migrated on open. All calls are safe from any thread.

#include "server/protocol/Messages.h"
#include "server/storage/Sqlite.h"

#include <cstdint>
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
    int websiteId = 0;
    std::string url;
};

struct ReportPage
{
    int number = 0; // 1-based, in the order the pages were added
    std::string url;
    std::string patentNo;
    std::string title;
    int status = 0;
    std::string capture; // PNG bytes when completed
    std::string error;
};

struct AccountLists
{
    TViewDownloadReports reports;
    TViewMySearches searches;
    TPendingImagesList pending;
};

enum class PageAdd { Added, AlreadyQueued, GuidTaken };

class Store
{
public:
    explicit Store(const std::string& path);

    int schemaVersion();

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
    Report ensureReport(
        int64_t accountId, const std::string& name, const std::string& searchGuid, const std::string& date);
    std::optional<Report> reportByName(int64_t accountId, const std::string& name);

    PageAdd addPage(int64_t reportId, int64_t accountId, const std::string& imageGuid, int websiteId,
        const std::string& url, const std::string& patentNo, const std::string& title,
        const std::string& date, int64_t now);

    AccountLists lists(int64_t accountId);

    // Captures.
    std::optional<CaptureJob> nextCapture();
    void finishCapture(
        int64_t pageId, int status, const std::string& png, const std::string& error, int64_t loadMs);
    std::vector<ReportPage> reportPages(int64_t reportId);
    // Mean load time in whole seconds (rounded up) of the completed captures of
    // each website, over its latest 20.
    std::map<int, uint32_t> averageLoadSeconds();

private:
    void migrate();

    std::mutex mutex_;
    Connection db_;
};

} // namespace brevant::server
