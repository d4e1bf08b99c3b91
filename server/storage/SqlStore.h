#pragma once

// The store's logic, written once for both databases: each operation is an
// intent in one transaction. A backend supplies sessions (SQLite: its one
// connection behind a lock; PostgreSQL: a pool of connections) and the SQL
// runs on either, with the few dialect differences spelled out where they
// occur.

#include "server/storage/Store.h"

#include <memory>

namespace brevant::server {

class SqlStore : public Store
{
public:
    // A session for the length of one operation.
    class Hold
    {
    public:
        virtual ~Hold() = default;
        virtual SqlSession& session() = 0;
    };
    virtual std::unique_ptr<Hold> hold() = 0;

    int schemaVersion() override;
    std::string health() override;

    std::optional<int64_t> createAccount(const Account& a) override;
    std::optional<Account> accountByName(const std::string& username) override;
    std::optional<Account> accountById(int64_t id) override;
    bool updateAccount(int64_t id, const std::string& firstname, const std::string& lastname,
        const std::string& username, const std::optional<std::string>& passwordHash) override;
    void setResetHash(int64_t id, const std::string& hash, int64_t expires) override;

    void createSession(
        const std::string& token, int64_t accountId, int64_t expires, int64_t provedAt = 0) override;
    int64_t sessionProvedAt(const std::string& token) override;
    void endSession(const std::string& token) override;
    std::optional<int64_t> sessionAccount(const std::string& token, int64_t now, int64_t newExpiry) override;
    void endSessions(int64_t accountId, const std::string& keepToken) override;

    void createSearch(const std::string& guid, std::optional<int64_t> accountId, const std::string& date,
        const TSearchList& items, int64_t created) override;
    int removeUnclaimedSearches(int64_t createdBefore) override;
    std::optional<std::optional<int64_t>> searchOwner(const std::string& guid) override;
    void claimSearch(const std::string& guid, int64_t accountId) override;
    std::optional<std::string> latestSearch(int64_t accountId) override;

    std::optional<Report> reportByName(int64_t accountId, const std::string& name) override;
    PageAdded addPage(int64_t accountId, const NewPage& page, const QueueLimits& limits) override;
    AccountLists lists(int64_t accountId) override;
    uint64_t listsVersion(int64_t accountId) override;

    std::optional<CaptureJob> claim(const std::string& worker, int64_t now, int64_t leaseSeconds) override;
    bool renew(int64_t pageId, const std::string& worker, int64_t now, int64_t leaseSeconds) override;
    using CaptureQueue::complete;
    bool complete(
        int64_t pageId, const std::string& worker, const StoredCapture& capture, int64_t loadMs) override;
    bool fail(int64_t pageId, const std::string& worker, const std::string& error, bool retry) override;

    std::vector<ReportPage> reportPages(int64_t reportId) override;
    std::string captureOf(int64_t pageId) override;
    std::map<int, uint32_t> averageLoadSeconds() override;
    std::optional<uint32_t> averageLoadSeconds(int websiteId) override;

    void keepReportFile(
        const std::string& token, int64_t accountId, int64_t created, const std::string& pdf) override;
    std::optional<std::string> reportFile(const std::string& token) override;
    int removeReportFiles(int64_t createdBefore) override;

    void updateThrottleCounters(const std::vector<std::string>& keys,
        const std::function<void(std::vector<ThrottleCounter>&)>& change) override;
    std::optional<std::size_t> takeEvents(
        const std::vector<std::pair<std::string, int>>& keyLimits, int64_t since, int64_t now) override;
    void forgetGuardState(int64_t countersBefore, int64_t eventsBefore) override;
    void rememberSignIn(const std::string& key, int64_t at) override;
    bool signedInBefore(const std::string& key, int64_t since) override;

protected:
    // Brings the database to kSchemaVersion; the backend's constructor calls it.
    void migrate();
};

// The schema version a session's database is at (0: empty).
int readSchemaVersion(SqlSession& s);

} // namespace brevant::server
