/*
 * Implements the store on one SQLite connection. The constructor limits the database files to
 * their owner, sets WAL mode, the synchronous level and foreign keys, then brings the schema up to
 * date by running the migration scripts it has not yet run. After construction, every method that
 * uses db_ takes mutex_ first, so calls from several threads run one at a time. Writes that span
 * several statements run in a Transaction committed at the end. Writes that change what an
 * account's lists show call changed() under that lock, giving the account a fresh number that
 * lists() and listsVersion() report. lastServed_ and serveCount_ are held in memory and make
 * nextCapture take accounts in turn.
 */
#include "server/storage/Store.h"

#include "server/auth/Credentials.h"

#include <algorithm>
#include <filesystem>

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
    // Captures move to a table of their own: queries over pages no longer
    // read past the images. Session tokens are kept only as digests from now
    // on; sessions from before sign in again.
    R"(
    CREATE TABLE captures(
        page_id INTEGER PRIMARY KEY REFERENCES report_pages(id),
        png BLOB NOT NULL);
    INSERT INTO captures(page_id, png) SELECT id, capture FROM report_pages WHERE capture IS NOT NULL;
    ALTER TABLE report_pages DROP COLUMN capture;
    CREATE INDEX report_pages_report ON report_pages(report_id, id);
    CREATE INDEX report_pages_loads ON report_pages(websiteid, id) WHERE status = 2 AND load_ms IS NOT NULL;
    DELETE FROM sessions;
    CREATE INDEX sessions_account ON sessions(account_id);
    )",
    // Login, registration and reminder limits live here, so that several
    // instances of the service count together and a restart forgets nothing.
    R"(
    CREATE TABLE guard_counters(
        key TEXT PRIMARY KEY,
        failures INTEGER NOT NULL,
        running INTEGER NOT NULL,
        last_slot INTEGER NOT NULL,
        last_activity INTEGER NOT NULL) WITHOUT ROWID;
    CREATE INDEX guard_counters_activity ON guard_counters(last_activity);
    CREATE TABLE guard_events(
        key TEXT NOT NULL,
        at INTEGER NOT NULL);
    CREATE INDEX guard_events_key ON guard_events(key, at);
    CREATE INDEX guard_events_at ON guard_events(at);
    )",
};

// Reads a row selected with kAccountColumns; the column indexes here must follow that SELECT's
// column order exactly.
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

// Inside a transaction of the caller.
void insertSearch(Connection& db, const std::string& guid, std::optional<int64_t> accountId,
    const std::string& date, const TSearchList& items, int64_t created)
{
    // The caller's transaction makes the search row and its items appear together or not at all.
    auto s = db.prepare("INSERT INTO searches(guid, account_id, date, created) VALUES(?, ?, ?, ?)");
    s.bind(1, guid).bind(2, accountId).bind(3, date).bind(4, created).run();
    // Read right after the searches insert, before any item insert, so it is the new search's id
    // that every item refers to.
    int64_t id = db.lastInsertId();
    // Items are numbered 0, 1, 2… in the order given; lists() sorts by this position to give them
    // back in the same order.
    int position = 0;
    auto i = db.prepare("INSERT INTO search_items(search_id, position, websiteid, websitename, title, "
                        "abstract, body) VALUES(?, ?, ?, ?, ?, ?, ?)");
    for (const auto& e : items) {
        // One prepared statement serves every item; it is reset before each rebind so the next run
        // starts fresh.
        i.reset();
        i.bind(1, id).bind(2, position++).bind(3, e.websiteid).bind(4, e.websitename).bind(5, e.title);
        i.bind(6, e.abstract).bind(7, e.body).run();
    }
}

// Ends with a space so that a WHERE clause can be appended directly.
constexpr const char* kAccountColumns = "SELECT id, username, firstname, lastname, password_hash, notifyme, "
                                        "reset_hash, reset_expires FROM accounts ";

} // namespace

Store::Store(const std::string& path, Durability durability)
    : db_(path)
{
    // The database holds password hashes: only its owner may read it, also
    // when an older version made it readable to others.
    std::error_code ec;
    // The error_code overloads make a missing file or a failed permission change non-fatal; the
    // WAL and shared-memory files may not exist yet.
    for (const char* suffix : { "", "-wal", "-shm" })
        if (std::filesystem::exists(path + suffix, ec))
            std::filesystem::permissions(
                path + suffix, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    db_.exec("PRAGMA journal_mode=WAL");
    // In WAL mode NORMAL may lose the last commits on a power loss; answers
    // tell users their data is kept, so by default every commit waits for
    // the disk.
    db_.exec(durability == Durability::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    // SQLite enforces REFERENCES clauses only when this is on for the connection, so it is set on
    // every open.
    db_.exec("PRAGMA foreign_keys=ON");
    migrate();
}

void Store::changed(int64_t accountId)
{
    // The caller must hold mutex_. Each change draws a number never given before, so a client that
    // compares versions sees any change. Two writes to one account get two different, increasing
    // numbers.
    versions_[accountId] = nextVersion_++;
}

// An account with no change since this Store was constructed reports 0, because versions_ is kept
// only in memory.
uint64_t Store::listsVersion(int64_t accountId)
{
    std::lock_guard lock(mutex_);
    auto it = versions_.find(accountId);
    return it == versions_.end() ? 0 : it->second;
}

// The whole upgrade runs in one transaction, committed only after user_version is set. For
// example, a database at version 2 with four scripts runs scripts 2 and 3, then records 4; a fresh
// file at 0 runs all four.
void Store::migrate()
{
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    auto s = db_.prepare("PRAGMA user_version");
    s.step();
    int64_t version = s.integer(0);
    // The number of scripts is the schema version, so adding a script raises the target by one.
    const int64_t target = static_cast<int64_t>(std::size(kMigrations));
    if (version > target)
        throw SqliteError("the database was written by a newer version of this service");
    for (; version < target; ++version)
        db_.exec(kMigrations[version]);
    db_.exec("PRAGMA user_version=" + std::to_string(target));
    t.commit();
}

// Equals the count of migration scripts, which is what migrate() writes into user_version.
int Store::latestSchemaVersion()
{
    return static_cast<int>(std::size(kMigrations));
}

int Store::schemaVersion()
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("PRAGMA user_version");
    s.step();
    return static_cast<int>(s.integer(0));
}

// The username column compares without regard to case. If "Alice" exists, inserting "alice" hits
// the conflict, changes() is 0, and the result is nullopt instead of an error.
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

// The name check and both updates share one transaction. A false return comes before any write, so
// nothing changes.
bool Store::updateAccount(int64_t id, const std::string& firstname, const std::string& lastname,
    const std::string& username, const std::optional<std::string>& passwordHash)
{
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    // Uses the column's NOCASE collation, so renaming to "BOB" fails while another account holds
    // "bob". The same account may change only the case of its own name.
    auto other = db_.prepare("SELECT 1 FROM accounts WHERE username = ? AND id <> ?");
    other.bind(1, username).bind(2, id);
    if (other.step())
        return false;
    auto s = db_.prepare("UPDATE accounts SET firstname = ?, lastname = ?, username = ? WHERE id = ?");
    s.bind(1, firstname).bind(2, lastname).bind(3, username).bind(4, id).run();
    // A new password also clears any reminder hash and its expiry, so a temporary password sent
    // earlier stops working.
    if (passwordHash) {
        auto p = db_.prepare(
            "UPDATE accounts SET password_hash = ?, reset_hash = '', reset_expires = 0 WHERE id = ?");
        p.bind(1, *passwordHash).bind(2, id).run();
    }
    t.commit();
    changed(id);
    return true;
}

// An unknown id updates no row and raises no error.
void Store::setResetHash(int64_t id, const std::string& hash, int64_t expires)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("UPDATE accounts SET reset_hash = ?, reset_expires = ? WHERE id = ?");
    s.bind(1, hash).bind(2, expires).bind(3, id).run();
}

// Only the digest of the token is stored; every lookup digests the presented token the same way
// before comparing.
void Store::createSession(const std::string& token, int64_t accountId, int64_t expires)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("INSERT INTO sessions(token, account_id, expires) VALUES(?, ?, ?)");
    s.bind(1, tokenDigest(token)).bind(2, accountId).bind(3, expires).run();
}

// Stored tokens are digests, so keepToken is digested before the comparison. When keepToken is
// empty, an empty string is bound in place of a digest.
void Store::endSessions(int64_t accountId, const std::string& keepToken)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("DELETE FROM sessions WHERE account_id = ? AND token <> ?");
    s.bind(1, accountId).bind(2, keepToken.empty() ? std::string() : tokenDigest(keepToken)).run();
}

std::optional<int64_t> Store::sessionAccount(const std::string& token, int64_t now, int64_t newExpiry)
{
    // An empty token returns before the digest is computed and before the lock is taken.
    if (token.empty())
        return std::nullopt;
    const std::string digest = tokenDigest(token);
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT account_id, expires FROM sessions WHERE token = ?");
    s.bind(1, digest);
    if (!s.step())
        return std::nullopt;
    int64_t account = s.integer(0);
    int64_t expires = s.integer(1);
    // An expired session is deleted the first time it is presented, so stale rows do not pile up.
    if (expires <= now) {
        auto d = db_.prepare("DELETE FROM sessions WHERE token = ?");
        d.bind(1, digest).run();
        return std::nullopt;
    }
    // Busy clients refresh often; moving the expiry by less than a minute is
    // not worth a write.
    if (newExpiry - expires >= 60) {
        auto u = db_.prepare("UPDATE sessions SET expires = ? WHERE token = ?");
        u.bind(1, newExpiry).bind(2, digest).run();
    }
    return account;
}

void Store::createSearch(const std::string& guid, std::optional<int64_t> accountId, const std::string& date,
    const TSearchList& items, int64_t created)
{
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    insertSearch(db_, guid, accountId, date, items, created);
    t.commit();
    // A search with no account appears in no one's lists, so no version moves.
    if (accountId)
        changed(*accountId);
}

// Three outcomes: an outer nullopt when the guid is unknown, an empty inner value for a search no
// account owns, or the owner's id.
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
    // Items are deleted first, while their searches still exist, because foreign keys are
    // enforced. The same conditions are used so exactly the items of the searches about to go are
    // removed.
    auto items = db_.prepare("DELETE FROM search_items WHERE search_id IN (SELECT id FROM searches "
                             "WHERE account_id IS NULL AND created < ?)");
    items.bind(1, createdBefore).run();
    auto s = db_.prepare("DELETE FROM searches WHERE account_id IS NULL AND created < ?");
    s.bind(1, createdBefore).run();
    // Read right after the searches delete, so it counts searches only, not their items.
    int removed = db_.changes();
    t.commit();
    return removed;
}

void Store::claimSearch(const std::string& guid, int64_t accountId)
{
    std::lock_guard lock(mutex_);
    // Only an unowned search changes hands; a search that already has an owner keeps it. The
    // account's version moves either way.
    auto s = db_.prepare("UPDATE searches SET account_id = ? WHERE guid = ? AND account_id IS NULL");
    s.bind(1, accountId).bind(2, guid).run();
    changed(accountId);
}

std::optional<std::string> Store::latestSearch(int64_t accountId)
{
    std::lock_guard lock(mutex_);
    // The highest id is the most recently inserted search.
    auto s = db_.prepare("SELECT guid FROM searches WHERE account_id = ? ORDER BY id DESC LIMIT 1");
    s.bind(1, accountId);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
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

// Checks run in a fixed order: the image guid, then the total queue, then the account's queue, so
// QueueFull wins when both limits are reached. Each refusal returns before the first write.
PageAdded Store::addPage(int64_t accountId, const NewPage& page, const QueueLimits& limits)
{
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    auto existing = db_.prepare("SELECT r.account_id, r.name FROM report_pages p "
                                "JOIN reports r ON r.id = p.report_id WHERE p.imageguid = ?");
    existing.bind(1, page.imageGuid);
    if (existing.step()) {
        // The guid belongs to a page of another account's report. The existing report's name is
        // revealed only to the account that owns it.
        if (existing.integer(0) != accountId)
            return { PageAdd::GuidTaken, {} };
        return { PageAdd::AlreadyQueued, existing.text(1) };
    }

    auto total = db_.prepare("SELECT COUNT(*) FROM report_pages WHERE status = 0");
    total.step();
    // Only pages with status 0 are counted. With the default total of 500, the 501st waiting page
    // is refused.
    if (total.integer(0) >= limits.total)
        return { PageAdd::QueueFull, {} };
    auto mine = db_.prepare("SELECT COUNT(*) FROM report_pages p JOIN reports r ON r.id = p.report_id "
                            "WHERE p.status = 0 AND r.account_id = ?");
    mine.bind(1, accountId);
    mine.step();
    if (mine.integer(0) >= limits.perAccount)
        return { PageAdd::AccountQueueFull, {} };

    std::string searchGuid;
    if (!page.searchGuid.empty()) {
        auto owner = db_.prepare("SELECT account_id FROM searches WHERE guid = ?");
        owner.bind(1, page.searchGuid);
        // The given search is used when nobody owns it (the account then claims it) or the account
        // already owns it. A search owned by someone else, or an unknown guid, falls through to
        // the account's latest search.
        if (owner.step() && (owner.isNull(0) || owner.integer(0) == accountId)) {
            if (owner.isNull(0)) {
                auto claim = db_.prepare("UPDATE searches SET account_id = ? WHERE guid = ?");
                claim.bind(1, accountId).bind(2, page.searchGuid).run();
            }
            searchGuid = page.searchGuid;
        }
    }
    if (searchGuid.empty()) {
        auto latest = db_.prepare("SELECT guid FROM searches WHERE account_id = ? ORDER BY id DESC LIMIT 1");
        latest.bind(1, accountId);
        if (latest.step()) {
            searchGuid = latest.text(0);
        } else {
            // With no search at all, a one-item search is made for the site so the report has one
            // to point to. It is stamped with page.now as its creation time.
            searchGuid = randomGuid();
            insertSearch(db_, searchGuid, accountId, page.date,
                { TSearchListItem { page.siteName, page.websiteId, {}, {}, {}, 0 } }, page.now);
        }
    }

    // An existing report of the same name is kept. Because the name compares without case, adding
    // to "q1" when "Q1" exists goes into "Q1".
    auto report = db_.prepare("INSERT INTO reports(account_id, name, search_guid, date) VALUES(?, ?, ?, ?) "
                              "ON CONFLICT(account_id, name) DO NOTHING");
    report.bind(1, accountId).bind(2, page.reportName).bind(3, searchGuid).bind(4, page.date).run();
    // The report is read back either way to get its id and its name as stored, which is the case
    // the caller reports back.
    auto found = db_.prepare("SELECT id, name FROM reports WHERE account_id = ? AND name = ?");
    found.bind(1, accountId).bind(2, page.reportName);
    if (!found.step())
        throw SqliteError("report vanished");
    int64_t reportId = found.integer(0);
    std::string reportName = found.text(1);

    auto s = db_.prepare("INSERT INTO report_pages(report_id, imageguid, websiteid, url, patentno, title, "
                         "date, queued_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, reportId).bind(2, page.imageGuid).bind(3, page.websiteId).bind(4, page.url);
    s.bind(5, page.patentNo).bind(6, page.title).bind(7, page.date).bind(8, page.now).run();
    t.commit();
    changed(accountId);
    return { PageAdd::Added, reportName };
}

// The version is read under the same lock as the three queries, so it matches the rows returned.
AccountLists Store::lists(int64_t accountId)
{
    std::lock_guard lock(mutex_);
    AccountLists l;
    auto v = versions_.find(accountId);
    l.version = v == versions_.end() ? 0 : v->second;
    auto r = db_.prepare(
        "SELECT search_guid, account_id, name, date FROM reports WHERE account_id = ? ORDER BY id");
    r.bind(1, accountId);
    while (r.step())
        l.reports.push_back(
            TViewDownloadReportsItem { r.text(0), static_cast<int>(r.integer(1)), r.text(2), r.text(3) });
    // One row per search item: a search's fields repeat on each of its items. Ordering by search
    // id, then position, keeps each search's items together and in their original order.
    auto s = db_.prepare("SELECT i.websitename, i.websiteid, i.title, i.abstract, i.body, s.guid, s.date "
                         "FROM searches s JOIN search_items i ON i.search_id = s.id "
                         "WHERE s.account_id = ? ORDER BY s.id, i.position");
    s.bind(1, accountId);
    while (s.step())
        l.searches.push_back(TViewMySearchesItem { s.text(0), static_cast<int>(s.integer(1)), s.text(2),
            s.text(3), s.text(4), s.text(5), s.text(6) });
    // Every page of the account's reports is listed with its status, not only those still waiting.
    auto p = db_.prepare("SELECT p.websiteid, p.imageguid, r.name, p.status, p.date FROM report_pages p "
                         "JOIN reports r ON r.id = p.report_id WHERE r.account_id = ? ORDER BY p.id");
    p.bind(1, accountId);
    while (p.step())
        l.pending.push_back(TPendingImageItem { static_cast<int>(p.integer(0)), p.text(1), p.text(2),
            static_cast<int>(p.integer(3)), p.text(4) });
    return l;
}

// busy holds page ids that are already taken. Ties on served go to the account whose page is
// older, because only a strictly lower value replaces the current best.
std::optional<CaptureJob> Store::nextCapture(const std::vector<int64_t>& busy)
{
    std::lock_guard lock(mutex_);
    // The queue is bounded, so reading all of it is cheap.
    auto s = db_.prepare("SELECT p.id, r.account_id, p.websiteid, p.url FROM report_pages p "
                         "JOIN reports r ON r.id = p.report_id WHERE p.status = 0 ORDER BY p.id");
    std::optional<CaptureJob> best;
    uint64_t bestServed = 0;
    std::vector<int64_t> seen;
    while (s.step()) {
        int64_t page = s.integer(0), account = s.integer(1);
        // The busy check comes before the account is marked seen. If an account's oldest page is
        // busy, its next waiting page competes in its place.
        if (std::find(busy.begin(), busy.end(), page) != busy.end()
            || std::find(seen.begin(), seen.end(), account) != seen.end())
            continue;
        seen.push_back(account); // only each account's oldest waiting page competes
        auto it = lastServed_.find(account);
        // An account never served here counts as 0 and so goes before every account that has been
        // served. For example, with A served at 5 and B never served, B's oldest page is picked.
        uint64_t served = it == lastServed_.end() ? 0 : it->second;
        if (!best || served < bestServed) {
            best = CaptureJob { page, account, static_cast<int>(s.integer(2)), s.text(3) };
            bestServed = served;
        }
    }
    if (best)
        lastServed_[best->accountId] = ++serveCount_;
    return best;
}

void Store::finishCapture(
    int64_t pageId, int status, const std::string& png, const std::string& error, int64_t loadMs)
{
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    auto s = db_.prepare("UPDATE report_pages SET status = ?, error = ?, load_ms = ? WHERE id = ?");
    s.bind(1, status).bind(2, error);
    // Only completed captures (status 2) keep a load time. averageLoadSeconds reads only those
    // rows.
    if (status == 2)
        s.bind(3, loadMs);
    else
        s.bindNull(3);
    s.bind(4, pageId).run();
    if (!png.empty()) {
        // A second capture of the same page replaces the first instead of failing on the primary
        // key.
        auto c = db_.prepare("INSERT OR REPLACE INTO captures(page_id, png) VALUES(?, ?)");
        c.bind(1, pageId).bindBlob(2, png).run();
    }
    auto owner = db_.prepare(
        "SELECT r.account_id FROM report_pages p JOIN reports r ON r.id = p.report_id WHERE p.id = ?");
    owner.bind(1, pageId);
    bool known = owner.step();
    // The owner is looked up so the right account's version moves. An unknown page id updates
    // nothing and moves no version.
    int64_t account = known ? owner.integer(0) : 0;
    t.commit();
    if (known)
        changed(account);
}

std::vector<ReportPage> Store::reportPages(int64_t reportId)
{
    std::lock_guard lock(mutex_);
    std::vector<ReportPage> pages;
    auto s = db_.prepare(
        "SELECT id, url, patentno, title, status, error FROM report_pages WHERE report_id = ? ORDER BY id");
    s.bind(1, reportId);
    // Pages are numbered from 1 in id order, which is the order they were added.
    int n = 0;
    while (s.step())
        pages.push_back(ReportPage {
            s.integer(0), ++n, s.text(1), s.text(2), s.text(3), static_cast<int>(s.integer(4)), s.text(5) });
    return pages;
}

std::string Store::captureOf(int64_t pageId)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT png FROM captures WHERE page_id = ?");
    s.bind(1, pageId);
    // The PNG bytes come back as a string; a page with no capture row gives an empty string.
    return s.step() ? s.text(0) : std::string();
}

std::map<int, uint32_t> Store::averageLoadSeconds()
{
    std::lock_guard lock(mutex_);
    std::map<int, uint32_t> out;
    // Per website, rows are numbered from the newest completed capture, and only the 20 newest are
    // averaged.
    auto s = db_.prepare(
        "SELECT websiteid, AVG(load_ms) FROM ("
        "  SELECT websiteid, load_ms, ROW_NUMBER() OVER (PARTITION BY websiteid ORDER BY id DESC) AS n"
        "  FROM report_pages WHERE status = 2 AND load_ms IS NOT NULL) WHERE n <= 20 "
        "GROUP BY websiteid");
    while (s.step()) {
        auto ms = s.integer(1);
        // The average in milliseconds is rounded up to whole seconds: for example, 1500 gives 2,
        // 2000 gives 2, and 2001 gives 3.
        out[static_cast<int>(s.integer(0))] = static_cast<uint32_t>((ms + 999) / 1000);
    }
    return out;
}

std::optional<uint32_t> Store::averageLoadSeconds(int websiteId)
{
    std::lock_guard lock(mutex_);
    auto s = db_.prepare(
        "SELECT COUNT(*), AVG(load_ms) FROM (SELECT load_ms FROM report_pages "
        "WHERE websiteid = ? AND status = 2 AND load_ms IS NOT NULL ORDER BY id DESC LIMIT 20)");
    s.bind(1, websiteId);
    // No completed captures with a load time for this site gives nullopt, not 0.
    if (!s.step() || s.integer(0) == 0)
        return std::nullopt;
    return static_cast<uint32_t>((s.integer(1) + 999) / 1000);
}

// ---- Guard state ----------------------------------------------------------

void Store::updateThrottleCounters(
    const std::vector<std::string>& keys, const std::function<void(std::vector<ThrottleCounter>&)>& change)
{
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    // A key with no stored row keeps a default-constructed counter, so change sees every key in
    // the order given.
    std::vector<ThrottleCounter> counters(keys.size());
    auto read
        = db_.prepare("SELECT failures, running, last_slot, last_activity FROM guard_counters WHERE key = ?");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        read.reset();
        read.bind(1, keys[i]);
        if (read.step())
            counters[i] = ThrottleCounter { static_cast<int>(read.integer(0)),
                static_cast<int>(read.integer(1)), read.integer(2), read.integer(3) };
    }
    // change runs inside the transaction and under mutex_. It must not call back into this store,
    // or it would wait on the lock it already holds.
    change(counters);
    auto write = db_.prepare("INSERT INTO guard_counters(key, failures, running, last_slot, last_activity) "
                             "VALUES(?, ?, ?, ?, ?) ON CONFLICT(key) DO UPDATE SET failures = "
                             "excluded.failures, running = excluded.running, last_slot = excluded.last_slot, "
                             "last_activity = excluded.last_activity");
    auto remove = db_.prepare("DELETE FROM guard_counters WHERE key = ?");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto& c = counters[i];
        // A counter that change leaves empty deletes its row instead of storing zeros, so the
        // table holds only keys with state.
        if (c.empty()) {
            remove.reset();
            remove.bind(1, keys[i]).run();
        } else {
            write.reset();
            write.bind(1, keys[i]).bind(2, c.failures).bind(3, c.running).bind(4, c.lastSlot);
            write.bind(5, c.lastActivity).run();
        }
    }
    t.commit();
}

std::optional<std::size_t> Store::takeEvents(
    const std::vector<std::pair<std::string, int>>& keyLimits, int64_t since, int64_t now)
{
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    // Events before since are deleted for each key reached, even when a later key turns out to be
    // at its limit.
    auto forget = db_.prepare("DELETE FROM guard_events WHERE key = ? AND at < ?");
    auto count = db_.prepare("SELECT COUNT(*) FROM guard_events WHERE key = ? AND at >= ?");
    for (std::size_t i = 0; i < keyLimits.size(); ++i) {
        const auto& [key, limit] = keyLimits[i];
        forget.reset();
        forget.bind(1, key).bind(2, since).run();
        // A key with no limit has its old events pruned but is never counted or recorded.
        if (limit <= 0)
            continue;
        count.reset();
        count.bind(1, key).bind(2, since);
        count.step();
        // For example, with limits ("addr", 5) and ("user", 3), a user key that already has 3
        // events since `since` returns 1, and no event is recorded for either key.
        if (count.integer(0) >= limit) {
            t.commit(); // what was forgotten stays forgotten
            return i;
        }
    }
    // Reached only when no key is at its limit; one event stamped `now` is added for each limited
    // key.
    auto record = db_.prepare("INSERT INTO guard_events(key, at) VALUES(?, ?)");
    for (const auto& [key, limit] : keyLimits) {
        if (limit <= 0)
            continue;
        record.reset();
        record.bind(1, key).bind(2, now).run();
    }
    t.commit();
    return std::nullopt;
}

// Counters and events age out separately: counters by their last activity, events by when they
// happened. Both deletes commit together.
void Store::forgetGuardState(int64_t countersBefore, int64_t eventsBefore)
{
    std::lock_guard lock(mutex_);
    Transaction t(db_);
    db_.prepare("DELETE FROM guard_counters WHERE last_activity < ?").bind(1, countersBefore).run();
    db_.prepare("DELETE FROM guard_events WHERE at < ?").bind(1, eventsBefore).run();
    t.commit();
}

// ---- end of guard state ---------------------------------------------------

} // namespace brevant::server
