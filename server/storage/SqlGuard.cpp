// The counters of the login, registration and reminder limits. On
// PostgreSQL each key is held by a transaction-scoped advisory lock while it
// is read and written, so that instances counting the same key take turns
// (row locks cannot hold a key that has no row yet).

#include "server/storage/Migrations.h"
#include "server/storage/SqlStore.h"

#include <algorithm>

namespace brevant::server {

namespace {

// Takes one transaction-scoped advisory lock per distinct key on PostgreSQL, and the locks are
// released at commit or rollback. The keys arrive as a copy, so sorting them leaves the caller's
// order intact for the reads that follow. Keys whose hashes collide share a lock and simply take
// turns.
void holdKeys(SqlSession& db, std::vector<std::string> keys)
{
    if (db.dialect() != Dialect::Postgres)
        return; // SQLite's write transaction holds the whole database
    // Always in the same order, so that two instances never wait on each other.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const auto& key : keys)
        db.prepare("SELECT pg_advisory_xact_lock(2402, hashtext(?))").bind(1, key).run();
}

} // namespace

// Equals the number of migration scripts in each dialect.
int Store::latestSchemaVersion()
{
    return kSchemaVersion;
}

// Reads each key's counter, or a default one where no row exists, and hands the counters to change
// in the order of keys. It then writes them back, deleting empty counters and upserting the
// others. The whole read-modify-write runs in one transaction with the keys held, so two instances
// updating one key cannot lose each other's change.
void SqlStore::updateThrottleCounters(
    const std::vector<std::string>& keys, const std::function<void(std::vector<ThrottleCounter>&)>& change)
{
    auto h = hold();
    auto& db = h->session();
    SqlTransaction t(db);
    holdKeys(db, keys);
    std::vector<ThrottleCounter> counters(keys.size());
    auto read
        = db.prepare("SELECT failures, running, last_slot, last_activity FROM guard_counters WHERE key = ?");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // reset lets the one prepared statement be bound again for the next key.
        read.reset();
        read.bind(1, keys[i]);
        if (read.step())
            counters[i] = ThrottleCounter { static_cast<int>(read.integer(0)),
                static_cast<int>(read.integer(1)), read.integer(2), read.integer(3) };
    }
    change(counters);
    auto write = db.prepare("INSERT INTO guard_counters(key, failures, running, last_slot, last_activity) "
                            "VALUES(?, ?, ?, ?, ?) ON CONFLICT(key) DO UPDATE SET failures = "
                            "excluded.failures, running = excluded.running, last_slot = excluded.last_slot, "
                            "last_activity = excluded.last_activity");
    auto remove = db.prepare("DELETE FROM guard_counters WHERE key = ?");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto& c = counters[i];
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

// For each key, first forgets events before since. If the key's limit is positive and the events
// left already reach it, returns that key's index; keys with a limit of zero or less are neither
// counted nor recorded. Only when every key passes does it record one event at now for each
// limited key. Example: a limit of 5 with 5 events since since is refused, and with 4 events a
// fifth is recorded.
std::optional<std::size_t> SqlStore::takeEvents(
    const std::vector<std::pair<std::string, int>>& keyLimits, int64_t since, int64_t now)
{
    auto h = hold();
    auto& db = h->session();
    SqlTransaction t(db);
    std::vector<std::string> keys;
    for (const auto& kl : keyLimits)
        keys.push_back(kl.first);
    holdKeys(db, keys);
    auto forget = db.prepare("DELETE FROM guard_events WHERE key = ? AND at < ?");
    auto count = db.prepare("SELECT COUNT(*) FROM guard_events WHERE key = ? AND at >= ?");
    for (std::size_t i = 0; i < keyLimits.size(); ++i) {
        const auto& [key, limit] = keyLimits[i];
        forget.reset();
        forget.bind(1, key).bind(2, since).run();
        if (limit <= 0)
            continue;
        count.reset();
        count.bind(1, key).bind(2, since);
        count.step();
        if (count.integer(0) >= limit) {
            t.commit(); // what was forgotten stays forgotten
            return i;
        }
    }
    auto record = db.prepare("INSERT INTO guard_events(key, at) VALUES(?, ?)");
    for (const auto& [key, limit] : keyLimits) {
        if (limit <= 0)
            continue;
        record.reset();
        record.bind(1, key).bind(2, now).run();
    }
    t.commit();
    return std::nullopt;
}

// Drops counters idle since before countersBefore and events older than eventsBefore, both in one
// transaction.
void SqlStore::forgetGuardState(int64_t countersBefore, int64_t eventsBefore)
{
    auto h = hold();
    auto& db = h->session();
    SqlTransaction t(db);
    db.prepare("DELETE FROM guard_counters WHERE last_activity < ?").bind(1, countersBefore).run();
    db.prepare("DELETE FROM guard_events WHERE at < ?").bind(1, eventsBefore).run();
    t.commit();
}

// The upsert keeps the later time, so a late write carrying an older at cannot move a key's record
// back.
void SqlStore::rememberSignIn(const std::string& key, int64_t at)
{
    auto h = hold();
    h->session()
        .prepare("INSERT INTO guard_sign_ins(key, at) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET at = CASE "
                 "WHEN excluded.at > guard_sign_ins.at THEN excluded.at ELSE guard_sign_ins.at END")
        .bind(1, key)
        .bind(2, at)
        .run();
}

// True when the key's latest recorded sign-in is at or after since; an unknown key gives false.
bool SqlStore::signedInBefore(const std::string& key, int64_t since)
{
    auto h = hold();
    auto s = h->session().prepare("SELECT 1 FROM guard_sign_ins WHERE key = ? AND at >= ?");
    s.bind(1, key).bind(2, since);
    if (!s.step())
        return false;
    s.run();
    return true;
}

} // namespace brevant::server
