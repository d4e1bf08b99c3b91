#pragma once

// The store in one SQLite file (WAL mode), for a service on one machine:
// one connection, one operation at a time.

#include "server/storage/SqlStore.h"
#include "server/storage/Sqlite.h"

#include <mutex>

namespace brevant::server {

class SqliteStore : public SqlStore
{
public:
    explicit SqliteStore(const std::string& path, Durability durability = Durability::Full);
    ~SqliteStore() override;

    std::unique_ptr<Hold> hold() override;

private:
    class Session;
    std::mutex mutex_;
    Connection db_;
    std::unique_ptr<Session> session_;
};

} // namespace brevant::server
