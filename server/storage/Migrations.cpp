/*
 * Holds the schema migrations as two parallel arrays of SQL scripts, one per dialect, and hands a
 * store the array for its dialect. Entry i of each array moves a database from version i to i + 1.
 * The static asserts tie both array lengths to kSchemaVersion, so a script added to one dialect
 * only, or added without raising the version, stops the build. The scripts build the tables the
 * stores query: accounts and sessions, searches with their items, reports with their pages and
 * captures, the guard counters, events and sign-ins, and the printed report files.
 */
#include "server/storage/Migrations.h"

#include <iterator>

namespace brevant::server {

namespace {

// The SQLite scripts, oldest first. COLLATE NOCASE keeps usernames unique regardless of case, and
// it lets UNIQUE(account_id, name) refuse "Patents" beside "patents" in one account. The second
// script stamps existing searches with the migration time, because the default 0 would put every
// old unclaimed search before any sweep cutoff. The third copies each capture out before dropping
// the column and empties sessions, which signs everyone out. Columns added by the fifth start at 0
// or '', which the claim query reads as no lease and no attempts; the sixth script's 'png' default
// labels only rows from before it.
const char* const kSqlite[] = {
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
    // State every instance and capture worker shares: the list version the
    // answer cache checks, the fair capture order, capture leases and the
    // printed reports.
    R"(
    ALTER TABLE accounts ADD COLUMN list_version INTEGER NOT NULL DEFAULT 0;
    ALTER TABLE accounts ADD COLUMN last_served INTEGER NOT NULL DEFAULT 0;
    ALTER TABLE report_pages ADD COLUMN lease_owner TEXT NOT NULL DEFAULT '';
    ALTER TABLE report_pages ADD COLUMN lease_until INTEGER NOT NULL DEFAULT 0;
    ALTER TABLE report_pages ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0;
    CREATE TABLE report_files(
        token TEXT PRIMARY KEY,
        account_id INTEGER NOT NULL REFERENCES accounts(id),
        created INTEGER NOT NULL,
        pdf BLOB NOT NULL);
    CREATE INDEX report_files_created ON report_files(created);
    )",
    // Pages are printed by the engine now; the captures before are screenshots.
    R"(
    ALTER TABLE captures ADD COLUMN format TEXT NOT NULL DEFAULT 'png';
    )",
    // Addresses an account signed in from; sessions record when they last
    // proved the password.
    R"(
    CREATE TABLE guard_sign_ins(
        key TEXT PRIMARY KEY,
        at INTEGER NOT NULL) WITHOUT ROWID;
    ALTER TABLE sessions ADD COLUMN proved_at INTEGER NOT NULL DEFAULT 0;
    )",
};

// PostgreSQL came with schema 3 already in place: its first entry makes that
// schema whole, the next two have nothing left to do.
const char* const kPostgres[] = {
    R"(
    CREATE EXTENSION IF NOT EXISTS citext;
    CREATE TABLE accounts(
        id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
        username CITEXT NOT NULL UNIQUE,
        firstname TEXT NOT NULL DEFAULT '',
        lastname TEXT NOT NULL DEFAULT '',
        password_hash TEXT NOT NULL,
        notifyme INTEGER NOT NULL DEFAULT 0,
        reset_hash TEXT NOT NULL DEFAULT '',
        reset_expires BIGINT NOT NULL DEFAULT 0);
    CREATE TABLE sessions(
        token TEXT PRIMARY KEY,
        account_id BIGINT NOT NULL REFERENCES accounts(id),
        expires BIGINT NOT NULL);
    CREATE INDEX sessions_account ON sessions(account_id);
    CREATE TABLE searches(
        id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
        guid TEXT NOT NULL UNIQUE,
        account_id BIGINT REFERENCES accounts(id),
        date TEXT NOT NULL,
        created BIGINT NOT NULL DEFAULT 0);
    CREATE INDEX searches_account ON searches(account_id, id);
    CREATE INDEX searches_unclaimed ON searches(created) WHERE account_id IS NULL;
    CREATE TABLE search_items(
        search_id BIGINT NOT NULL REFERENCES searches(id),
        position INTEGER NOT NULL,
        websiteid INTEGER NOT NULL,
        websitename TEXT NOT NULL,
        title TEXT NOT NULL,
        abstract TEXT NOT NULL,
        body TEXT NOT NULL,
        PRIMARY KEY(search_id, position));
    CREATE TABLE reports(
        id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
        account_id BIGINT NOT NULL REFERENCES accounts(id),
        name CITEXT NOT NULL,
        search_guid TEXT NOT NULL,
        date TEXT NOT NULL,
        UNIQUE(account_id, name));
    CREATE TABLE report_pages(
        id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
        report_id BIGINT NOT NULL REFERENCES reports(id),
        imageguid TEXT NOT NULL UNIQUE,
        websiteid INTEGER NOT NULL,
        url TEXT NOT NULL,
        patentno TEXT NOT NULL,
        title TEXT NOT NULL,
        date TEXT NOT NULL,
        queued_at BIGINT NOT NULL,
        status INTEGER NOT NULL DEFAULT 0,
        error TEXT NOT NULL DEFAULT '',
        load_ms BIGINT);
    CREATE INDEX report_pages_status ON report_pages(status, id);
    CREATE INDEX report_pages_report ON report_pages(report_id, id);
    CREATE INDEX report_pages_loads ON report_pages(websiteid, id) WHERE status = 2 AND load_ms IS NOT NULL;
    CREATE TABLE captures(
        page_id BIGINT PRIMARY KEY REFERENCES report_pages(id),
        png BYTEA NOT NULL);
    )",
    "",
    "",
    R"(
    CREATE TABLE guard_counters(
        key TEXT PRIMARY KEY,
        failures INTEGER NOT NULL,
        running INTEGER NOT NULL,
        last_slot BIGINT NOT NULL,
        last_activity BIGINT NOT NULL);
    CREATE INDEX guard_counters_activity ON guard_counters(last_activity);
    CREATE TABLE guard_events(
        key TEXT NOT NULL,
        at BIGINT NOT NULL);
    CREATE INDEX guard_events_key ON guard_events(key, at);
    CREATE INDEX guard_events_at ON guard_events(at);
    )",
    R"(
    ALTER TABLE accounts ADD COLUMN list_version BIGINT NOT NULL DEFAULT 0;
    ALTER TABLE accounts ADD COLUMN last_served BIGINT NOT NULL DEFAULT 0;
    ALTER TABLE report_pages ADD COLUMN lease_owner TEXT NOT NULL DEFAULT '';
    ALTER TABLE report_pages ADD COLUMN lease_until BIGINT NOT NULL DEFAULT 0;
    ALTER TABLE report_pages ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0;
    CREATE TABLE report_files(
        token TEXT PRIMARY KEY,
        account_id BIGINT NOT NULL REFERENCES accounts(id),
        created BIGINT NOT NULL,
        pdf BYTEA NOT NULL);
    CREATE INDEX report_files_created ON report_files(created);
    )",
    // Pages are printed by the engine now; the captures before are screenshots.
    R"(
    ALTER TABLE captures ADD COLUMN format TEXT NOT NULL DEFAULT 'png';
    )",
    R"(
    CREATE TABLE guard_sign_ins(
        key TEXT PRIMARY KEY,
        at BIGINT NOT NULL);
    ALTER TABLE sessions ADD COLUMN proved_at BIGINT NOT NULL DEFAULT 0;
    )",
};

// kSchemaVersion is both the number of entries and the version a fully migrated database reaches.
// Appending a script without raising it, or raising it without a script, stops the build here.
// Store::latestSchemaVersion reports the same number.
static_assert(std::size(kSqlite) == kSchemaVersion, "every schema change comes with its SQLite migration");
// The PostgreSQL list must line up with the SQLite list entry for entry, even where a step is an
// empty string. That way a version number names the same schema in both dialects.
static_assert(
    std::size(kPostgres) == kSchemaVersion, "every schema change comes with its PostgreSQL migration");

} // namespace

// The span refers to a namespace-scope array with static storage, so it stays valid for the life
// of the program. It always holds kSchemaVersion entries.
std::span<const char* const> migrationsFor(Dialect dialect)
{
    // The PostgreSQL scripts differ only where the dialect does: identity BIGINT keys in place of
    // INTEGER PRIMARY KEY, BIGINT for times, BYTEA for BLOB, citext in place of NOCASE, and no
    // WITHOUT ROWID. CREATE EXTENSION IF NOT EXISTS lets the first script run where citext is
    // already installed. The unique keys the store's ON CONFLICT upserts depend on exist in both
    // dialects.
    if (dialect == Dialect::Postgres)
        return kPostgres;
    // Any dialect other than Postgres gets the SQLite scripts.
    return kSqlite;
}

} // namespace brevant::server
