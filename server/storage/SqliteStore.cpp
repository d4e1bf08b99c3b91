#include "server/storage/SqliteStore.h"

#include <filesystem>
#include <sqlite3.h>

namespace brevant::server {

namespace {

class SqliteStatement : public SqlStatement
{
public:
    SqliteStatement(Connection& c, std::string_view sql)
        : c_(c)
        , s_(c.prepare(sql))
    { }
    void bindInt(int index, int64_t value) override { s_.bind(index, value); }
    void bindText(int index, std::string_view text) override { s_.bind(index, text); }
    void bindBlob(int index, std::string_view bytes) override { s_.bindBlob(index, bytes); }
    void bindNull(int index) override { s_.bindNull(index); }
    bool step() override
    {
        bool row = s_.step();
        if (!row)
            changes_ = c_.changes();
        return row;
    }
    void reset() override { s_.reset(); }
    int64_t integer(int column) const override { return s_.integer(column); }
    std::string text(int column) const override { return s_.text(column); }
    bool isNull(int column) const override { return s_.isNull(column); }
    int64_t changes() const override { return changes_; }

private:
    Connection& c_;
    Statement s_;
    int64_t changes_ = 0;
};

} // namespace

class SqliteStore::Session : public SqlSession
{
public:
    Session(Connection& c)
        : c_(c)
    { }
    Dialect dialect() const override { return Dialect::Sqlite; }
    Query prepare(std::string_view sql) override { return Query(std::make_unique<SqliteStatement>(c_, sql)); }
    void exec(std::string_view sql) override { c_.exec(sql); }
    void begin() override { c_.exec("BEGIN IMMEDIATE"); }
    void commit() override { c_.exec("COMMIT"); }
    void rollback() override { c_.exec("ROLLBACK"); }

private:
    Connection& c_;
};

namespace {
// The one session, for as long as the lock is held.
class Locked : public SqlStore::Hold
{
public:
    Locked(std::mutex& m, SqlSession& s)
        : lock_(m)
        , s_(s)
    { }
    SqlSession& session() override { return s_; }

private:
    std::unique_lock<std::mutex> lock_;
    SqlSession& s_;
};
} // namespace

SqliteStore::SqliteStore(const std::string& path, Durability durability)
    : db_(path)
    , session_(std::make_unique<Session>(db_))
{
    // The database holds password hashes: only its owner may read it, also
    // when an older version made it readable to others.
    std::error_code ec;
    for (const char* suffix : { "", "-wal", "-shm" })
        if (std::filesystem::exists(path + suffix, ec))
            std::filesystem::permissions(
                path + suffix, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    db_.exec("PRAGMA journal_mode=WAL");
    // In WAL mode NORMAL may lose the last commits on a power loss; answers
    // tell users their data is kept, so by default every commit waits for
    // the disk.
    db_.exec(durability == Durability::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    db_.exec("PRAGMA foreign_keys=ON");
    migrate();
}

SqliteStore::~SqliteStore() = default;

std::unique_ptr<SqlStore::Hold> SqliteStore::hold()
{
    return std::make_unique<Locked>(mutex_, *session_);
}

} // namespace brevant::server
