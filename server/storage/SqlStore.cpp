#include "server/storage/SqlStore.h"

#include "server/auth/Credentials.h"
#include "server/storage/Migrations.h"

namespace brevant::server {

namespace {

Account readAccount(Query& s)
{
    Account a;
    a.id = s.integer(0);
    a.username = s.text(1);
    a.firstname = s.text(2);
    a.lastname = s.text(3);
    a.passwordHash = s.text(4);
    a.notifyme = static_cast<int>(s.integer(5));
    a.resetHash = s.text(6);
    a.resetExpires = s.integer(7);
    return a;
}

// Inside a transaction of the caller.
void insertSearch(SqlSession& db, const std::string& guid, std::optional<int64_t> accountId,
    const std::string& date, const TSearchList& items, int64_t created)
{
    auto s
        = db.prepare("INSERT INTO searches(guid, account_id, date, created) VALUES(?, ?, ?, ?) RETURNING id");
    s.bind(1, guid).bind(2, accountId).bind(3, date).bind(4, created);
    if (!s.step())
        throw StoreError("a search could not be stored");
    int64_t id = s.integer(0);
    s.run();
    int position = 0;
    auto i = db.prepare("INSERT INTO search_items(search_id, position, websiteid, websitename, title, "
                        "abstract, body) VALUES(?, ?, ?, ?, ?, ?, ?)");
    for (const auto& e : items) {
        i.reset();
        i.bind(1, id).bind(2, position++).bind(3, e.websiteid).bind(4, e.websitename).bind(5, e.title);
        i.bind(6, e.abstract).bind(7, e.body).run();
    }
}

constexpr const char* kAccountColumns = "SELECT id, username, firstname, lastname, password_hash, notifyme, "
                                        "reset_hash, reset_expires FROM accounts ";

} // namespace

// Inside a transaction of the caller: the answer cache of every instance
// sees the change as soon as the change itself is visible.
void listsChanged(SqlSession& db, int64_t accountId)
{
    db.prepare("UPDATE accounts SET list_version = list_version + 1 WHERE id = ?").bind(1, accountId).run();
}

int readSchemaVersion(SqlSession& s)
{
    if (s.dialect() == Dialect::Sqlite) {
        auto q = s.prepare("PRAGMA user_version");
        q.step();
        return static_cast<int>(q.integer(0));
    }
    auto exists = s.prepare("SELECT COUNT(*) FROM pg_tables WHERE schemaname = current_schema() "
                            "AND tablename = 'schema_version'");
    if (!exists.step() || exists.integer(0) == 0)
        return 0;
    auto q = s.prepare("SELECT version FROM schema_version");
    return q.step() ? static_cast<int>(q.integer(0)) : 0;
}

void SqlStore::migrate()
{
    auto h = hold();
    auto& db = h->session();
    SqlTransaction t(db);
    if (db.dialect() == Dialect::Postgres) {
        // Instances starting together migrate one after the other.
        db.exec("SELECT pg_advisory_xact_lock(2400)");
        db.exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
    }
    int version = readSchemaVersion(db);
    if (version > kSchemaVersion)
        throw StoreError("the database was written by a newer version of this service (schema "
            + std::to_string(version) + ", this one knows up to " + std::to_string(kSchemaVersion) + ")");
    auto steps = migrationsFor(db.dialect());
    for (; version < kSchemaVersion; ++version)
        if (*steps[static_cast<size_t>(version)])
            db.exec(steps[static_cast<size_t>(version)]);
    if (db.dialect() == Dialect::Sqlite) {
        db.exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    } else {
        db.exec("DELETE FROM schema_version");
        db.exec("INSERT INTO schema_version(version) VALUES(" + std::to_string(kSchemaVersion) + ")");
    }
    t.commit();
}

int SqlStore::schemaVersion()
{
    auto h = hold();
    return readSchemaVersion(h->session());
}

std::string SqlStore::health()
{
    try {
        int version = schemaVersion();
        if (version != kSchemaVersion)
            return "the database is at schema " + std::to_string(version) + ", this service needs "
                + std::to_string(kSchemaVersion) + " (run --migrate)";
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::optional<int64_t> SqlStore::createAccount(const Account& a)
{
    auto h = hold();
    auto& db = h->session();
    auto s = db.prepare("INSERT INTO accounts(username, firstname, lastname, password_hash, notifyme) "
                        "VALUES(?, ?, ?, ?, ?) ON CONFLICT(username) DO NOTHING RETURNING id");
    s.bind(1, a.username)
        .bind(2, a.firstname)
        .bind(3, a.lastname)
        .bind(4, a.passwordHash)
        .bind(5, a.notifyme);
    if (!s.step())
        return std::nullopt;
    int64_t id = s.integer(0);
    s.run();
    return id;
}

std::optional<Account> SqlStore::accountByName(const std::string& username)
{
    auto h = hold();
    auto s = h->session().prepare(std::string(kAccountColumns) + "WHERE username = ?");
    s.bind(1, username);
    if (!s.step())
        return std::nullopt;
    return readAccount(s);
}

std::optional<Account> SqlStore::accountById(int64_t id)
{
    auto h = hold();
    auto s = h->session().prepare(std::string(kAccountColumns) + "WHERE id = ?");
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    return readAccount(s);
}

bool SqlStore::updateAccount(int64_t id, const std::string& firstname, const std::string& lastname,
    const std::string& username, const std::optional<std::string>& passwordHash)
{
    auto h = hold();
    auto& db = h->session();
    SqlTransaction t(db);
    auto other = db.prepare("SELECT 1 FROM accounts WHERE username = ? AND id <> ?");
    other.bind(1, username).bind(2, id);
    if (other.step())
        return false;
    auto s = db.prepare("UPDATE accounts SET firstname = ?, lastname = ?, username = ? WHERE id = ?");
    s.bind(1, firstname).bind(2, lastname).bind(3, username).bind(4, id).run();
    if (passwordHash) {
        auto p = db.prepare(
            "UPDATE accounts SET password_hash = ?, reset_hash = '', reset_expires = 0 WHERE id = ?");
        p.bind(1, *passwordHash).bind(2, id).run();
    }
    listsChanged(db, id);
    t.commit();
    return true;
}

void SqlStore::setResetHash(int64_t id, const std::string& hash, int64_t expires)
{
    auto h = hold();
    auto s = h->session().prepare("UPDATE accounts SET reset_hash = ?, reset_expires = ? WHERE id = ?");
    s.bind(1, hash).bind(2, expires).bind(3, id).run();
}

void SqlStore::createSession(const std::string& token, int64_t accountId, int64_t expires, int64_t provedAt)
{
    auto h = hold();
    auto s = h->session().prepare(
        "INSERT INTO sessions(token, account_id, expires, proved_at) VALUES(?, ?, ?, ?)");
    s.bind(1, tokenDigest(token)).bind(2, accountId).bind(3, expires).bind(4, provedAt).run();
}

int64_t SqlStore::sessionProvedAt(const std::string& token)
{
    auto h = hold();
    auto s = h->session().prepare("SELECT proved_at FROM sessions WHERE token = ?");
    s.bind(1, tokenDigest(token));
    if (!s.step())
        return 0;
    int64_t at = s.integer(0);
    s.run();
    return at;
}

void SqlStore::endSession(const std::string& token)
{
    if (token.empty())
        return;
    auto h = hold();
    h->session().prepare("DELETE FROM sessions WHERE token = ?").bind(1, tokenDigest(token)).run();
}

void SqlStore::endSessions(int64_t accountId, const std::string& keepToken)
{
    auto h = hold();
    auto s = h->session().prepare("DELETE FROM sessions WHERE account_id = ? AND token <> ?");
    s.bind(1, accountId).bind(2, keepToken.empty() ? std::string() : tokenDigest(keepToken)).run();
}

std::optional<int64_t> SqlStore::sessionAccount(const std::string& token, int64_t now, int64_t newExpiry)
{
    if (token.empty())
        return std::nullopt;
    const std::string digest = tokenDigest(token);
    auto h = hold();
    auto& db = h->session();
    auto s = db.prepare("SELECT account_id, expires FROM sessions WHERE token = ?");
    s.bind(1, digest);
    if (!s.step())
        return std::nullopt;
    int64_t account = s.integer(0);
    int64_t expires = s.integer(1);
    s.run();
    if (expires <= now) {
        db.prepare("DELETE FROM sessions WHERE token = ?").bind(1, digest).run();
        return std::nullopt;
    }
    // Busy clients refresh often; moving the expiry by less than a minute is
    // not worth a write.
    if (newExpiry - expires >= 60)
        db.prepare("UPDATE sessions SET expires = ? WHERE token = ?")
            .bind(1, newExpiry)
            .bind(2, digest)
            .run();
    return account;
}

void SqlStore::createSearch(const std::string& guid, std::optional<int64_t> accountId,
    const std::string& date, const TSearchList& items, int64_t created)
{
    auto h = hold();
    auto& db = h->session();
    SqlTransaction t(db);
    insertSearch(db, guid, accountId, date, items, created);
    if (accountId)
        listsChanged(db, *accountId);
    t.commit();
}

std::optional<std::optional<int64_t>> SqlStore::searchOwner(const std::string& guid)
{
    auto h = hold();
    auto s = h->session().prepare("SELECT account_id FROM searches WHERE guid = ?");
    s.bind(1, guid);
    if (!s.step())
        return std::nullopt;
    if (s.isNull(0))
        return std::optional<int64_t>();
    return std::optional<int64_t>(s.integer(0));
}

int SqlStore::removeUnclaimedSearches(int64_t createdBefore)
{
    auto h = hold();
    auto& db = h->session();
    SqlTransaction t(db);
    db.prepare("DELETE FROM search_items WHERE search_id IN (SELECT id FROM searches "
               "WHERE account_id IS NULL AND created < ?)")
        .bind(1, createdBefore)
        .run();
    auto s = db.prepare("DELETE FROM searches WHERE account_id IS NULL AND created < ?");
    s.bind(1, createdBefore).run();
    int removed = static_cast<int>(s.changes());
    t.commit();
    return removed;
}

void SqlStore::claimSearch(const std::string& guid, int64_t accountId)
{
    auto h = hold();
    auto& db = h->session();
    SqlTransaction t(db);
    db.prepare("UPDATE searches SET account_id = ? WHERE guid = ? AND account_id IS NULL")
        .bind(1, accountId)
        .bind(2, guid)
        .run();
    listsChanged(db, accountId);
    t.commit();
}

std::optional<std::string> SqlStore::latestSearch(int64_t accountId)
{
    auto h = hold();
    auto s = h->session().prepare("SELECT guid FROM searches WHERE account_id = ? ORDER BY id DESC LIMIT 1");
    s.bind(1, accountId);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

std::optional<Report> SqlStore::reportByName(int64_t accountId, const std::string& name)
{
    auto h = hold();
    auto s = h->session().prepare(
        "SELECT id, name, search_guid, date FROM reports WHERE account_id = ? AND name = ?");
    s.bind(1, accountId).bind(2, name);
    if (!s.step())
        return std::nullopt;
    return Report { s.integer(0), accountId, s.text(1), s.text(2), s.text(3) };
}

PageAdded SqlStore::addPage(int64_t accountId, const NewPage& page, const QueueLimits& limits)
{
    auto h = hold();
    auto& db = h->session();
    SqlTransaction t(db);
    // The queue limits count across instances: adds take turns, or two
    // instances would both pass a limit with one place left. (SQLite's write
    // transaction already holds the whole database.)
    if (db.dialect() == Dialect::Postgres)
        db.exec("SELECT pg_advisory_xact_lock(2401)");
    auto existing = db.prepare("SELECT r.account_id, r.name FROM report_pages p "
                               "JOIN reports r ON r.id = p.report_id WHERE p.imageguid = ?");
    existing.bind(1, page.imageGuid);
    if (existing.step()) {
        if (existing.integer(0) != accountId)
            return { PageAdd::GuidTaken, {} };
        return { PageAdd::AlreadyQueued, existing.text(1) };
    }

    auto total = db.prepare("SELECT COUNT(*) FROM report_pages WHERE status = 0");
    total.step();
    if (total.integer(0) >= limits.total)
        return { PageAdd::QueueFull, {} };
    auto mine = db.prepare("SELECT COUNT(*) FROM report_pages p JOIN reports r ON r.id = p.report_id "
                           "WHERE p.status = 0 AND r.account_id = ?");
    mine.bind(1, accountId);
    mine.step();
    if (mine.integer(0) >= limits.perAccount)
        return { PageAdd::AccountQueueFull, {} };

    std::string searchGuid;
    if (!page.searchGuid.empty()) {
        auto owner = db.prepare("SELECT account_id FROM searches WHERE guid = ?");
        owner.bind(1, page.searchGuid);
        if (owner.step() && (owner.isNull(0) || owner.integer(0) == accountId)) {
            if (owner.isNull(0))
                db.prepare("UPDATE searches SET account_id = ? WHERE guid = ?")
                    .bind(1, accountId)
                    .bind(2, page.searchGuid)
                    .run();
            searchGuid = page.searchGuid;
        }
    }
    if (searchGuid.empty()) {
        auto latest = db.prepare("SELECT guid FROM searches WHERE account_id = ? ORDER BY id DESC LIMIT 1");
        latest.bind(1, accountId);
        if (latest.step()) {
            searchGuid = latest.text(0);
        } else {
            searchGuid = randomGuid();
            insertSearch(db, searchGuid, accountId, page.date,
                { TSearchListItem { page.siteName, page.websiteId, {}, {}, {}, 0 } }, page.now);
        }
    }

    db.prepare("INSERT INTO reports(account_id, name, search_guid, date) VALUES(?, ?, ?, ?) "
               "ON CONFLICT(account_id, name) DO NOTHING")
        .bind(1, accountId)
        .bind(2, page.reportName)
        .bind(3, searchGuid)
        .bind(4, page.date)
        .run();
    auto found = db.prepare("SELECT id, name FROM reports WHERE account_id = ? AND name = ?");
    found.bind(1, accountId).bind(2, page.reportName);
    if (!found.step())
        throw StoreError("report vanished");
    int64_t reportId = found.integer(0);
    std::string reportName = found.text(1);

    auto s = db.prepare("INSERT INTO report_pages(report_id, imageguid, websiteid, url, patentno, title, "
                        "date, queued_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, reportId).bind(2, page.imageGuid).bind(3, page.websiteId).bind(4, page.url);
    s.bind(5, page.patentNo).bind(6, page.title).bind(7, page.date).bind(8, page.now).run();
    listsChanged(db, accountId);
    t.commit();
    return { PageAdd::Added, reportName };
}

uint64_t SqlStore::listsVersion(int64_t accountId)
{
    auto h = hold();
    auto s = h->session().prepare("SELECT list_version FROM accounts WHERE id = ?");
    s.bind(1, accountId);
    return s.step() ? static_cast<uint64_t>(s.integer(0)) : 0;
}

AccountLists SqlStore::lists(int64_t accountId)
{
    auto h = hold();
    auto& db = h->session();
    AccountLists l;
    // Read first: a change between here and the lists gives an answer newer
    // than its version, which the next refresh merely builds again.
    auto v = db.prepare("SELECT list_version FROM accounts WHERE id = ?");
    v.bind(1, accountId);
    l.version = v.step() ? static_cast<uint64_t>(v.integer(0)) : 0;
    v.run();
    auto r = db.prepare(
        "SELECT search_guid, account_id, name, date FROM reports WHERE account_id = ? ORDER BY id");
    r.bind(1, accountId);
    while (r.step())
        l.reports.push_back(
            TViewDownloadReportsItem { r.text(0), static_cast<int>(r.integer(1)), r.text(2), r.text(3) });
    auto s = db.prepare("SELECT i.websitename, i.websiteid, i.title, i.abstract, i.body, s.guid, s.date "
                        "FROM searches s JOIN search_items i ON i.search_id = s.id "
                        "WHERE s.account_id = ? ORDER BY s.id, i.position");
    s.bind(1, accountId);
    while (s.step())
        l.searches.push_back(TViewMySearchesItem { s.text(0), static_cast<int>(s.integer(1)), s.text(2),
            s.text(3), s.text(4), s.text(5), s.text(6) });
    auto p = db.prepare("SELECT p.websiteid, p.imageguid, r.name, p.status, p.date FROM report_pages p "
                        "JOIN reports r ON r.id = p.report_id WHERE r.account_id = ? ORDER BY p.id");
    p.bind(1, accountId);
    while (p.step())
        l.pending.push_back(TPendingImageItem { static_cast<int>(p.integer(0)), p.text(1), p.text(2),
            static_cast<int>(p.integer(3)), p.text(4) });
    return l;
}

} // namespace brevant::server
