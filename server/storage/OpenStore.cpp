/*
 * Picks the backend by prefix alone: an argument that starts with a PostgreSQL URI scheme or
 * connection keyword opens a PgStore, and anything else opens a SqliteStore at that path with the
 * given durability.
 */
#include "server/storage/SqliteStore.h"
#include "server/storage/pg/PgStore.h"

namespace brevant::server {

bool isPostgresAddress(const std::string& dbArgument)
{
    for (const char* start : { "postgresql://", "postgres://", "host=", "dbname=", "service=", "user=" })
        if (dbArgument.rfind(start, 0) == 0)
            return true;
    return false;
}

std::unique_ptr<Store> openStore(const std::string& dbArgument, Durability durability)
{
    if (isPostgresAddress(dbArgument))
        return std::make_unique<PgStore>(dbArgument);
    return std::make_unique<SqliteStore>(dbArgument, durability);
}

} // namespace brevant::server
