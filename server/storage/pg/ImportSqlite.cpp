#include "server/storage/pg/ImportSqlite.h"

#include "server/storage/SqliteStore.h"
#include "server/storage/pg/PgStore.h"

#include <filesystem>
#include <set>

namespace brevant::server {

namespace {

// Each table in an order its references allow, with its columns and how
// each is read: i integer, n integer or NULL, t text, b bytes. A migration
// that adds a column adds it here too; the import refuses a table with a
// column it would leave behind.
struct Table
{
    const char* name;
    std::vector<std::pair<const char*, char>> columns;
    const char* identity; // the id column whose sequence follows the copied ids
};

const std::vector<Table>& tables()
{
    static const std::vector<Table> list {
        { "accounts",
            { { "id", 'i' }, { "username", 't' }, { "firstname", 't' }, { "lastname", 't' },
                { "password_hash", 't' }, { "notifyme", 'i' }, { "reset_hash", 't' },
                { "reset_expires", 'i' }, { "list_version", 'i' }, { "last_served", 'i' } },
            "id" },
        { "sessions", { { "token", 't' }, { "account_id", 'i' }, { "expires", 'i' }, { "proved_at", 'i' } },
            nullptr },
        { "searches",
            { { "id", 'i' }, { "guid", 't' }, { "account_id", 'n' }, { "date", 't' }, { "created", 'i' } },
            "id" },
        { "search_items",
            { { "search_id", 'i' }, { "position", 'i' }, { "websiteid", 'i' }, { "websitename", 't' },
                { "title", 't' }, { "abstract", 't' }, { "body", 't' } },
            nullptr },
        { "reports",
            { { "id", 'i' }, { "account_id", 'i' }, { "name", 't' }, { "search_guid", 't' },
                { "date", 't' } },
            "id" },
        { "report_pages",
            { { "id", 'i' }, { "report_id", 'i' }, { "imageguid", 't' }, { "websiteid", 'i' }, { "url", 't' },
                { "patentno", 't' }, { "title", 't' }, { "date", 't' }, { "queued_at", 'i' },
                { "status", 'i' }, { "error", 't' }, { "load_ms", 'n' }, { "lease_owner", 't' },
                { "lease_until", 'i' }, { "attempts", 'i' } },
            "id" },
        { "captures", { { "page_id", 'i' }, { "png", 'b' }, { "format", 't' } }, nullptr },
        { "report_files", { { "token", 't' }, { "account_id", 'i' }, { "created", 'i' }, { "pdf", 'b' } },
            nullptr },
        { "guard_counters",
            { { "key", 't' }, { "failures", 'i' }, { "running", 'i' }, { "last_slot", 'i' },
                { "last_activity", 'i' } },
            nullptr },
        { "guard_events", { { "key", 't' }, { "at", 'i' } }, nullptr },
        { "guard_sign_ins", { { "key", 't' }, { "at", 'i' } }, nullptr },
    };
    return list;
}

std::string columnList(const Table& t)
{
    std::string out;
    for (const auto& c : t.columns)
        out += (out.empty() ? "" : ", ") + std::string(c.first);
    return out;
}

long long count(SqlSession& s, const std::string& table)
{
    auto q = s.prepare("SELECT COUNT(*) FROM " + table);
    q.step();
    return q.integer(0);
}

} // namespace

std::vector<ImportedTable> importSqlite(const std::string& sqlitePath, const std::string& postgresAddress)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(sqlitePath, ec))
        throw StoreError("there is no SQLite database at " + sqlitePath);
    // Opening brings the file to this program's schema, as starting the
    // single-machine service would.
    SqliteStore source(sqlitePath);
    PgStore target(postgresAddress, 1);
    auto from = source.hold();
    auto to = target.hold();
    SqlSession& in = from->session();
    SqlSession& out = to->session();

    for (const auto& t : tables()) {
        std::set<std::string> known;
        for (const auto& c : t.columns)
            known.insert(c.first);
        auto info = in.prepare(std::string("SELECT name FROM pragma_table_info('") + t.name + "')");
        while (info.step())
            if (!known.count(info.text(0)))
                throw StoreError(std::string("the import does not know the column ") + t.name + "."
                    + info.text(0) + "; nothing was copied");
    }

    SqlTransaction copy(out);
    for (const auto& t : tables())
        if (count(out, t.name) != 0)
            throw StoreError(std::string("the PostgreSQL database is not empty (table ") + t.name
                + " has rows); import only into a new database");

    std::vector<ImportedTable> done;
    for (const auto& t : tables()) {
        std::string placeholders;
        for (size_t i = 0; i < t.columns.size(); ++i)
            placeholders += i ? ", ?" : "?";
        auto read = in.prepare("SELECT " + columnList(t) + " FROM " + t.name);
        auto write = out.prepare(
            "INSERT INTO " + std::string(t.name) + "(" + columnList(t) + ") VALUES(" + placeholders + ")");
        while (read.step()) {
            write.reset();
            for (size_t i = 0; i < t.columns.size(); ++i) {
                int col = static_cast<int>(i), param = col + 1;
                switch (t.columns[i].second) {
                case 'i':
                    write.bind(param, read.integer(col));
                    break;
                case 'n':
                    if (read.isNull(col))
                        write.bindNull(param);
                    else
                        write.bind(param, read.integer(col));
                    break;
                case 'b':
                    write.bindBlob(param, read.text(col));
                    break;
                default:
                    write.bind(param, read.text(col));
                }
            }
            write.run();
        }
        if (t.identity)
            out.exec(std::string("SELECT setval(pg_get_serial_sequence('") + t.name + "', '" + t.identity
                + "'), COALESCE((SELECT MAX(" + t.identity + ") FROM " + t.name + "), 0) + 1, false)");
        long long rows = count(in, t.name), copied = count(out, t.name);
        if (rows != copied)
            throw StoreError(std::string("table ") + t.name + ": " + std::to_string(rows)
                + " rows in SQLite but " + std::to_string(copied) + " copied; nothing was kept");
        done.push_back({ t.name, rows });
    }
    // The bytes of captures and printed reports, not only their rows.
    for (auto [table, column] : { std::pair { "captures", "png" }, std::pair { "report_files", "pdf" } }) {
        auto sum = std::string("SELECT COALESCE(SUM(length(") + column + ")), 0) FROM " + table;
        auto a = in.prepare(sum), b = out.prepare(sum);
        a.step();
        b.step();
        if (a.integer(0) != b.integer(0))
            throw StoreError(
                std::string("the bytes of ") + table + " differ after copying; nothing was kept");
    }
    copy.commit();
    return done;
}

} // namespace brevant::server
