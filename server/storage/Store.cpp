#include "server/storage/Store.h"

namespace brevant::server {

namespace {

// Each entry moves the schema one version up; never edit a landed entry.
const char* const kMigrations[] = {
    R"(
    CREATE TABLE accounts(
        id INTEGER PRIMARY KEY,
        username TEXT NOT NULL UNIQUE COLLATE NOCASE,
        firstname TEXT NOT NULL DEFAULT '',
        lastname TEXT NOT NULL DEFAULT '',
        password_hash TEXT NOT NULL,
        notifyme INTEGER NOT NULL DEFAULT 0,
        reset_hash TEXT NOT NULL DEFAULT '',
        reset_expires INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE sessions(
        token TEXT PRIMARY KEY,
        account_id INTEGER NOT NULL REFERENCES accounts(id),
        expires INTEGER NOT NULL);
    CREATE TABLE searches(
        id INTEGER PRIMARY KEY,
        guid TEXT NOT NULL UNIQUE,
        account_id INTEGER REFERENCES accounts(id),
        date TEXT NOT NULL);
    CREATE TABLE search_items(
        search_id INTEGER NOT NULL REFERENCES searches(id),
        position INTEGER NOT NULL,
        websiteid INTEGER NOT NULL,
        websitename TEXT NOT NULL,
        title TEXT NOT NULL,
        abstract TEXT NOT NULL,
        body TEXT NOT NULL,
        PRIMARY KEY(search_id, position));
    CREATE TABLE reports(
        id INTEGER PRIMARY KEY,
        account_id INTEGER NOT NULL REFERENCES accounts(id),
        name TEXT NOT NULL COLLATE NOCASE,
        search_guid TEXT NOT NULL,
        date TEXT NOT NULL,
        UNIQUE(account_id, name));
    CREATE TABLE report_pages(
        id INTEGER PRIMARY KEY,
        report_id INTEGER NOT NULL REFERENCES reports(id),
        imageguid TEXT NOT NULL UNIQUE,
        websiteid INTEGER NOT NULL,
        url TEXT NOT NULL,
        patentno TEXT NOT NULL,
        title TEXT NOT NULL,
        date TEXT NOT NULL,
        queued_at INTEGER NOT NULL,
        status INTEGER NOT NULL DEFAULT 0,
        capture BLOB,
        error TEXT NOT NULL DEFAULT '',
        load_ms INTEGER);
    CREATE INDEX report_pages_status ON report_pages(status, id);
    CREATE INDEX searches_account ON searches(account_id, id);
    )",
    // Searches run without an account expire unless an account claims them.
    R"(
    ALTER TABLE searches ADD COLUMN created INTEGER NOT NULL DEFAULT 0;
    UPDATE searches SET created = CAST(strftime('%s', 'now') AS INTEGER);
    CREATE INDEX searches_unclaimed ON searches(created) WHERE account_id IS NULL;
    )",
};

Account readAccount(Statement& s)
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

constexpr const char* kAccountColumns = "SELECT id, username, firstname, lastname, password_hash, notifyme, "
                                        "reset_hash, reset_expires FROM accounts ";

} // namespace

Store::Store(const std::string& path)
    : db_(path)
{
    db_.exec("PRAGMA journal_mode=WAL");
    db_.exec("PRAGMA synchronous=NORMAL");
    db_.exec("PRAGMA foreign_keys=ON");
    migrate();
}

void Store::migrate()
{
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    auto s = db_.prepare("PRAGMA user_version");
    s.step();
    int64_t version = s.integer(0);
    const int64_t target = static_cast<int64_t>(std::size(kMigrations));
    if (version > target)
        throw SqliteError("the database was written by a newer version of this service");
    for (; version < target; ++version)
        db_.exec(kMigrations[version]);
    db_.exec("PRAGMA user_version=" + std::to_string(target));
    t.commit();
}

int Store::schemaVersion()
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("PRAGMA user_version");
    s.step();
    return static_cast<int>(s.integer(0));
}

std::optional<int64_t> Store::createAccount(const Account& a)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("INSERT INTO accounts(username, firstname, lastname, password_hash, notifyme) "
                         "VALUES(?, ?, ?, ?, ?) ON CONFLICT(username) DO NOTHING");
    s.bind(1, a.username)
        .bind(2, a.firstname)
        .bind(3, a.lastname)
        .bind(4, a.passwordHash)
        .bind(5, a.notifyme);
    s.run();
    if (db_.changes() == 0)
        return std::nullopt;
    return db_.lastInsertId();
}

std::optional<Account> Store::accountByName(const std::string& username)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare(std::string(kAccountColumns) + "WHERE username = ?");
    s.bind(1, username);
    if (!s.step())
        return std::nullopt;
    return readAccount(s);
}

std::optional<Account> Store::accountById(int64_t id)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare(std::string(kAccountColumns) + "WHERE id = ?");
    s.bind(1, id);
    if (!s.step())
        return std::nullopt;
    return readAccount(s);
}

bool Store::updateAccount(int64_t id, const std::string& firstname, const std::string& lastname,
    const std::string& username, const std::optional<std::string>& passwordHash)
{
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    auto other = db_.prepare("SELECT 1 FROM accounts WHERE username = ? AND id <> ?");
    other.bind(1, username).bind(2, id);
    if (other.step())
        return false;
    auto s = db_.prepare("UPDATE accounts SET firstname = ?, lastname = ?, username = ? WHERE id = ?");
    s.bind(1, firstname).bind(2, lastname).bind(3, username).bind(4, id).run();
    if (passwordHash) {
        auto p = db_.prepare(
            "UPDATE accounts SET password_hash = ?, reset_hash = '', reset_expires = 0 WHERE id = ?");
        p.bind(1, *passwordHash).bind(2, id).run();
    }
    t.commit();
    return true;
}

void Store::setResetHash(int64_t id, const std::string& hash, int64_t expires)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("UPDATE accounts SET reset_hash = ?, reset_expires = ? WHERE id = ?");
    s.bind(1, hash).bind(2, expires).bind(3, id).run();
}

void Store::createSession(const std::string& token, int64_t accountId, int64_t expires)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("INSERT INTO sessions(token, account_id, expires) VALUES(?, ?, ?)");
    s.bind(1, token).bind(2, accountId).bind(3, expires).run();
}

void Store::endSessions(int64_t accountId, const std::string& keepToken)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("DELETE FROM sessions WHERE account_id = ? AND token <> ?");
    s.bind(1, accountId).bind(2, keepToken).run();
}

std::optional<int64_t> Store::sessionAccount(const std::string& token, int64_t now, int64_t newExpiry)
{
    if (token.empty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT account_id, expires FROM sessions WHERE token = ?");
    s.bind(1, token);
    if (!s.step())
        return std::nullopt;
    int64_t account = s.integer(0);
    int64_t expires = s.integer(1);
    if (expires <= now) {
        auto d = db_.prepare("DELETE FROM sessions WHERE token = ?");
        d.bind(1, token).run();
        return std::nullopt;
    }
    // Busy clients refresh often; moving the expiry by less than a minute is
    // not worth a write.
    if (newExpiry - expires >= 60) {
        auto u = db_.prepare("UPDATE sessions SET expires = ? WHERE token = ?");
        u.bind(1, newExpiry).bind(2, token).run();
    }
    return account;
}

void Store::createSearch(const std::string& guid, std::optional<int64_t> accountId, const std::string& date,
    const TSearchList& items, int64_t created)
{
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    auto s = db_.prepare("INSERT INTO searches(guid, account_id, date, created) VALUES(?, ?, ?, ?)");
    s.bind(1, guid).bind(2, accountId).bind(3, date).bind(4, created).run();
    int64_t id = db_.lastInsertId();
    int position = 0;
    for (const auto& e : items) {
        auto i = db_.prepare(
            "INSERT INTO search_items(search_id, position, websiteid, websitename, title, abstract, "
            "body) VALUES(?, ?, ?, ?, ?, ?, ?)");
        i.bind(1, id).bind(2, position++).bind(3, e.websiteid).bind(4, e.websitename).bind(5, e.title);
        i.bind(6, e.abstract).bind(7, e.body).run();
    }
    t.commit();
}

std::optional<std::optional<int64_t>> Store::searchOwner(const std::string& guid)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT account_id FROM searches WHERE guid = ?");
    s.bind(1, guid);
    if (!s.step())
        return std::nullopt;
    if (s.isNull(0))
        return std::optional<int64_t>();
    return std::optional<int64_t>(s.integer(0));
}

int Store::removeUnclaimedSearches(int64_t createdBefore)
{
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    auto items = db_.prepare("DELETE FROM search_items WHERE search_id IN (SELECT id FROM searches "
                             "WHERE account_id IS NULL AND created < ?)");
    items.bind(1, createdBefore).run();
    auto s = db_.prepare("DELETE FROM searches WHERE account_id IS NULL AND created < ?");
    s.bind(1, createdBefore).run();
    int removed = db_.changes();
    t.commit();
    return removed;
}

void Store::claimSearch(const std::string& guid, int64_t accountId)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("UPDATE searches SET account_id = ? WHERE guid = ? AND account_id IS NULL");
    s.bind(1, accountId).bind(2, guid).run();
}

std::optional<std::string> Store::latestSearch(int64_t accountId)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT guid FROM searches WHERE account_id = ? ORDER BY id DESC LIMIT 1");
    s.bind(1, accountId);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

Report Store::ensureReport(
    int64_t accountId, const std::string& name, const std::string& searchGuid, const std::string& date)
{
    std::lock_guard lock(mutex_);
    auto i = db_.prepare("INSERT INTO reports(account_id, name, search_guid, date) VALUES(?, ?, ?, ?) "
                         "ON CONFLICT(account_id, name) DO NOTHING");
    i.bind(1, accountId).bind(2, name).bind(3, searchGuid).bind(4, date).run();
    auto s = db_.prepare("SELECT id, name, search_guid, date FROM reports WHERE account_id = ? AND name = ?");
    s.bind(1, accountId).bind(2, name);
    if (!s.step())
        throw SqliteError("report vanished");
    return Report { s.integer(0), accountId, s.text(1), s.text(2), s.text(3) };
}

std::optional<Report> Store::reportByName(int64_t accountId, const std::string& name)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT id, name, search_guid, date FROM reports WHERE account_id = ? AND name = ?");
    s.bind(1, accountId).bind(2, name);
    if (!s.step())
        return std::nullopt;
    return Report { s.integer(0), accountId, s.text(1), s.text(2), s.text(3) };
}

PageAdd Store::addPage(int64_t reportId, int64_t accountId, const std::string& imageGuid, int websiteId,
    const std::string& url, const std::string& patentNo, const std::string& title, const std::string& date,
    int64_t now)
{
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    auto existing
        = db_.prepare("SELECT r.account_id FROM report_pages p JOIN reports r ON r.id = p.report_id "
                      "WHERE p.imageguid = ?");
    existing.bind(1, imageGuid);
    if (existing.step())
        return existing.integer(0) == accountId ? PageAdd::AlreadyQueued : PageAdd::GuidTaken;
    auto s
        = db_.prepare("INSERT INTO report_pages(report_id, imageguid, websiteid, url, patentno, title, date, "
                      "queued_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, reportId).bind(2, imageGuid).bind(3, websiteId).bind(4, url).bind(5, patentNo).bind(6, title);
    s.bind(7, date).bind(8, now).run();
    t.commit();
    return PageAdd::Added;
}

AccountLists Store::lists(int64_t accountId)
{
    std::lock_guard lock(mutex_);
    AccountLists l;
    auto r = db_.prepare(
        "SELECT search_guid, account_id, name, date FROM reports WHERE account_id = ? ORDER BY id");
    r.bind(1, accountId);
    while (r.step())
        l.reports.push_back(
            TViewDownloadReportsItem { r.text(0), static_cast<int>(r.integer(1)), r.text(2), r.text(3) });
    auto s = db_.prepare("SELECT i.websitename, i.websiteid, i.title, i.abstract, i.body, s.guid, s.date "
                         "FROM searches s JOIN search_items i ON i.search_id = s.id "
                         "WHERE s.account_id = ? ORDER BY s.id, i.position");
    s.bind(1, accountId);
    while (s.step())
        l.searches.push_back(TViewMySearchesItem { s.text(0), static_cast<int>(s.integer(1)), s.text(2),
            s.text(3), s.text(4), s.text(5), s.text(6) });
    auto p = db_.prepare("SELECT p.websiteid, p.imageguid, r.name, p.status, p.date FROM report_pages p "
                         "JOIN reports r ON r.id = p.report_id WHERE r.account_id = ? ORDER BY p.id");
    p.bind(1, accountId);
    while (p.step())
        l.pending.push_back(TPendingImageItem { static_cast<int>(p.integer(0)), p.text(1), p.text(2),
            static_cast<int>(p.integer(3)), p.text(4) });
    return l;
}

std::optional<CaptureJob> Store::nextCapture()
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT id, websiteid, url FROM report_pages WHERE status = 0 ORDER BY id LIMIT 1");
    if (!s.step())
        return std::nullopt;
    return CaptureJob { s.integer(0), static_cast<int>(s.integer(1)), s.text(2) };
}

void Store::finishCapture(
    int64_t pageId, int status, const std::string& png, const std::string& error, int64_t loadMs)
{
    std::lock_guard lock(mutex_);
    auto s
        = db_.prepare("UPDATE report_pages SET status = ?, capture = ?, error = ?, load_ms = ? WHERE id = ?");
    s.bind(1, status);
    if (png.empty())
        s.bindNull(2);
    else
        s.bindBlob(2, png);
    s.bind(3, error);
    if (status == 2)
        s.bind(4, loadMs);
    else
        s.bindNull(4);
    s.bind(5, pageId).run();
}

std::vector<ReportPage> Store::reportPages(int64_t reportId)
{
    std::lock_guard lock(mutex_);
    std::vector<ReportPage> pages;
    auto s = db_.prepare("SELECT url, patentno, title, status, capture, error FROM report_pages WHERE "
                         "report_id = ? ORDER BY id");
    s.bind(1, reportId);
    int n = 0;
    while (s.step())
        pages.push_back(ReportPage {
            ++n, s.text(0), s.text(1), s.text(2), static_cast<int>(s.integer(3)), s.text(4), s.text(5) });
    return pages;
}

std::map<int, uint32_t> Store::averageLoadSeconds()
{
    std::lock_guard lock(mutex_);
    std::map<int, uint32_t> out;
    auto s = db_.prepare(
        "SELECT websiteid, AVG(load_ms) FROM ("
        "  SELECT websiteid, load_ms, ROW_NUMBER() OVER (PARTITION BY websiteid ORDER BY id DESC) AS n"
        "  FROM report_pages WHERE status = 2 AND load_ms IS NOT NULL) WHERE n <= 20 "
        "GROUP BY websiteid");
    while (s.step()) {
        auto ms = s.integer(1);
        out[static_cast<int>(s.integer(0))] = static_cast<uint32_t>((ms + 999) / 1000);
    }
    return out;
}

} // namespace brevant::server
