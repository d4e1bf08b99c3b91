// The part of the store that capture workers and downloads use: the capture
// queue with its leases, the captures and printed reports.

#include "server/storage/SqlStore.h"

#include <ctime>
#include <unistd.h>

namespace brevant::server {

void listsChanged(SqlSession& db, int64_t accountId);

namespace {

// Bumps list_version of the account that owns the page through its report, so anything checking
// that version sees the change; an unknown page id matches no account.
void pageChanged(SqlSession& db, int64_t pageId)
{
    db.prepare(
          "UPDATE accounts SET list_version = list_version + 1 WHERE id = "
          "(SELECT r.account_id FROM report_pages p JOIN reports r ON r.id = p.report_id WHERE p.id = ?)")
        .bind(1, pageId)
        .run();
}

const char* const kInterrupted = "The page could not be captured: its capture was interrupted too often.";

} // namespace

// In one transaction, first ends pages whose lease ran out after their attempts were used up. It
// then leases the next waiting page in turn order to worker until now + leaseSeconds, counts the
// attempt and sends the page's account to the back. Returns nothing when no page is free.
std::optional<CaptureJob> SqlStore::claim(const std::string& worker, int64_t now, int64_t leaseSeconds)
{
    auto h = hold();
    auto& db = h->session();
    SqlTransaction t(db);
    const bool pg = db.dialect() == Dialect::Postgres;
    // A page whose workers keep dying with it (a page that brings the
    // browser down) is given up instead of taking worker after worker.
    auto given = db.prepare(std::string("SELECT id FROM report_pages WHERE status = 0 AND lease_until <> 0 "
                                        "AND lease_until <= ? AND attempts >= ?")
        + (pg ? " FOR UPDATE SKIP LOCKED" : ""));
    // lease_until <> 0 leaves never-claimed pages out: only a page whose lease expired without
    // being completed, failed or renewed counts as interrupted.
    given.bind(1, now).bind(2, kMaxCaptureAttempts);
    std::vector<int64_t> givenUp;
    while (given.step())
        givenUp.push_back(given.integer(0));
    for (int64_t id : givenUp) {
        pageChanged(db, id);
        db.prepare(
              "UPDATE report_pages SET status = 1, error = ?, lease_owner = '', lease_until = 0 WHERE id = ?")
            .bind(1, kInterrupted)
            .bind(2, id)
            .run();
    }

    // The account served longest ago, its oldest page: accounts take turns
    // whoever queued first. Pages another worker is claiming just now are
    // passed over rather than waited for.
    auto s = db.prepare(std::string("SELECT p.id, r.account_id, p.websiteid, p.url, p.attempts "
                                    "FROM report_pages p JOIN reports r ON r.id = p.report_id "
                                    "JOIN accounts a ON a.id = r.account_id "
                                    "WHERE p.status = 0 AND p.lease_until <= ? "
                                    "ORDER BY a.last_served, p.id LIMIT 1")
        + (pg ? " FOR UPDATE OF p SKIP LOCKED" : ""));
    // lease_until <= now takes never-leased pages, whose lease_until is 0, and pages whose lease
    // expired; the pages ended above no longer have status 0.
    s.bind(1, now);
    if (!s.step()) {
        t.commit();
        return std::nullopt;
    }
    // The job's attempt count includes this claim and matches the value written below.
    CaptureJob job { s.integer(0), s.integer(1), static_cast<int>(s.integer(2)), s.text(3),
        static_cast<int>(s.integer(4)) + 1 };
    s.run();
    db.prepare(
          "UPDATE report_pages SET lease_owner = ?, lease_until = ?, attempts = attempts + 1 WHERE id = ?")
        .bind(1, worker)
        .bind(2, now + leaseSeconds)
        .bind(3, job.pageId)
        .run();
    // One past the current maximum sends the account to the back. Example: with A at 5 and B at 3,
    // B's page is taken and B becomes 6, so A's oldest page goes next.
    db.prepare("UPDATE accounts SET last_served = (SELECT MAX(last_served) FROM accounts) + 1 WHERE id = ?")
        .bind(1, job.accountId)
        .run();
    t.commit();
    return job;
}

// Extends the lease only while the page still waits and this worker holds it. False means the
// lease was lost, and complete and fail then refuse this worker as well.
bool SqlStore::renew(int64_t pageId, const std::string& worker, int64_t now, int64_t leaseSeconds)
{
    auto h = hold();
    auto s = h->session().prepare(
        "UPDATE report_pages SET lease_until = ? WHERE id = ? AND status = 0 AND lease_owner = ?");
    s.bind(1, now + leaseSeconds).bind(2, pageId).bind(3, worker).run();
    return s.changes() == 1;
}

// Records success only for the worker holding the lease on a still-waiting page; otherwise it
// returns false and stores nothing. Empty bytes mark the page captured without a capture row;
// other bytes are upserted, so each page keeps one capture.
bool SqlStore::complete(
    int64_t pageId, const std::string& worker, const StoredCapture& capture, int64_t loadMs)
{
    auto h = hold();
    auto& db = h->session();
    SqlTransaction t(db);
    auto s = db.prepare("UPDATE report_pages SET status = 2, error = ?, load_ms = ?, lease_owner = '', "
                        "lease_until = 0 WHERE id = ? AND status = 0 AND lease_owner = ?");
    s.bind(1, capture.note).bind(2, loadMs).bind(3, pageId).bind(4, worker).run();
    if (s.changes() != 1)
        return false;
    if (!capture.bytes.empty())
        db.prepare("INSERT INTO captures(page_id, png, format) VALUES(?, ?, ?) "
                   "ON CONFLICT(page_id) DO UPDATE SET png = excluded.png, format = excluded.format")
            .bind(1, pageId)
            .bindBlob(2, capture.bytes)
            .bind(3, capture.format)
            .run();
    pageChanged(db, pageId);
    t.commit();
    return true;
}

// claim has already raised attempts, so attempts counts the current try. A retry puts the page
// back in the queue with its error cleared, but only while attempts is below kMaxCaptureAttempts;
// otherwise the page ends with status 1 and this error. Either way the lease is dropped, so a
// retried page can be claimed at once.
bool SqlStore::fail(int64_t pageId, const std::string& worker, const std::string& error, bool retry)
{
    auto h = hold();
    auto& db = h->session();
    SqlTransaction t(db);
    // A retry that would go past the attempts allowed ends the page too.
    auto s
        = db.prepare("UPDATE report_pages SET status = CASE WHEN ? = 1 AND attempts < ? THEN 0 ELSE 1 END, "
                     "error = CASE WHEN ? = 1 AND attempts < ? THEN '' ELSE ? END, load_ms = NULL, "
                     "lease_owner = '', lease_until = 0 WHERE id = ? AND status = 0 AND lease_owner = ?");
    s.bind(1, retry ? 1 : 0).bind(2, kMaxCaptureAttempts).bind(3, retry ? 1 : 0).bind(4, kMaxCaptureAttempts);
    s.bind(5, error).bind(6, pageId).bind(7, worker).run();
    if (s.changes() != 1)
        return false;
    pageChanged(db, pageId);
    t.commit();
    return true;
}

std::vector<ReportPage> SqlStore::reportPages(int64_t reportId)
{
    auto h = hold();
    std::vector<ReportPage> pages;
    auto s = h->session().prepare(
        "SELECT id, url, patentno, title, status, error, websiteid FROM report_pages WHERE report_id = ? "
        "ORDER BY id");
    s.bind(1, reportId);
    // Positions run 1, 2, 3 in id order and give the page's place in its report, separate from its
    // id.
    int n = 0;
    while (s.step())
        pages.push_back(ReportPage { s.integer(0), ++n, s.text(1), s.text(2), s.text(3),
            static_cast<int>(s.integer(4)), s.text(5), static_cast<int>(s.integer(6)) });
    return pages;
}

std::string SqlStore::captureOf(int64_t pageId)
{
    auto h = hold();
    auto s = h->session().prepare("SELECT png FROM captures WHERE page_id = ?");
    s.bind(1, pageId);
    return s.step() ? s.text(0) : std::string();
}

namespace {
uint32_t wholeSeconds(int64_t totalMs, int64_t count)
{
    // The mean in milliseconds as both databases would round it, then up to
    // whole seconds.
    int64_t ms = count > 0 ? totalMs / count : 0;
    // Example: 25,500 ms over 3 loads gives 8,500 ms, which rounds up to 9 seconds; exactly 8,000
    // ms stays 8, and a count of 0 gives 0.
    return static_cast<uint32_t>((ms + 999) / 1000);
}
} // namespace

// For each website, averages only the 20 most recent captured pages that have a load time,
// numbered newest first by ROW_NUMBER; sites with no such page are absent from the map.
std::map<int, uint32_t> SqlStore::averageLoadSeconds()
{
    auto h = hold();
    std::map<int, uint32_t> out;
    auto s = h->session().prepare(
        "SELECT websiteid, SUM(load_ms), COUNT(*) FROM ("
        "  SELECT websiteid, load_ms, ROW_NUMBER() OVER (PARTITION BY websiteid ORDER BY id DESC) AS n"
        "  FROM report_pages WHERE status = 2 AND load_ms IS NOT NULL) AS latest WHERE n <= 20 "
        "GROUP BY websiteid");
    while (s.step())
        out[static_cast<int>(s.integer(0))] = wholeSeconds(s.integer(1), s.integer(2));
    return out;
}

std::optional<uint32_t> SqlStore::averageLoadSeconds(int websiteId)
{
    auto h = hold();
    auto s = h->session().prepare(
        "SELECT COUNT(*), SUM(load_ms) FROM (SELECT load_ms FROM report_pages "
        "WHERE websiteid = ? AND status = 2 AND load_ms IS NOT NULL ORDER BY id DESC LIMIT 20) AS latest");
    s.bind(1, websiteId);
    // COUNT(*) always yields a row, so a count of 0 is what signals that no loads were measured.
    if (!s.step() || s.integer(0) == 0)
        return std::nullopt;
    return wholeSeconds(s.integer(1), s.integer(0));
}

void SqlStore::keepReportFile(
    const std::string& token, int64_t accountId, int64_t created, const std::string& pdf)
{
    auto h = hold();
    h->session()
        .prepare("INSERT INTO report_files(token, account_id, created, pdf) VALUES(?, ?, ?, ?)")
        .bind(1, token)
        .bind(2, accountId)
        .bind(3, created)
        .bindBlob(4, pdf)
        .run();
}

std::optional<std::string> SqlStore::reportFile(const std::string& token)
{
    auto h = hold();
    auto s = h->session().prepare("SELECT pdf FROM report_files WHERE token = ?");
    s.bind(1, token);
    if (!s.step())
        return std::nullopt;
    return s.text(0);
}

int SqlStore::removeReportFiles(int64_t createdBefore)
{
    auto h = hold();
    auto s = h->session().prepare("DELETE FROM report_files WHERE created < ?");
    s.bind(1, createdBefore).run();
    return static_cast<int>(s.changes());
}

namespace {
// Every call in one process returns the same name, which lets finishCapture's complete or fail
// match the lease nextCapture took in that process.
std::string thisProcess()
{
    return "service-" + std::to_string(::getpid());
}
} // namespace

// Leases for 600 seconds by std::time, so the page must be finished or its lease renewed within
// that span, or another claim may take it.
std::optional<CaptureJob> Store::nextCapture(const std::vector<int64_t>&)
{
    // Claimed pages are not handed out again, so the pages being captured
    // need no mention.
    return claim(thisProcess(), static_cast<int64_t>(std::time(nullptr)), 600);
}

void Store::finishCapture(
    int64_t pageId, int status, const std::string& png, const std::string& error, int64_t loadMs)
{
    // Any status other than 2 ends the page without a retry. A result whose lease was lost is
    // dropped, because complete and fail return false.
    if (status == 2)
        complete(pageId, thisProcess(), png, loadMs);
    else
        fail(pageId, thisProcess(), error, false);
}

} // namespace brevant::server
