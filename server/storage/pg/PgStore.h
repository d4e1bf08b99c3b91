#pragma once

// The store in PostgreSQL, for several service instances and capture workers
// on one database: a pool of connections, each operation on one of them. A
// connection lost (the server restarted, the network dropped) is made anew
// on the next operation, so the service recovers without a restart; until
// then operations throw StoreUnavailable.

#include "server/storage/SqlStore.h"
#include "server/storage/pg/PgSession.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace brevant::server {

class PgStore : public SqlStore
{
public:
    // conninfo: any libpq connection string (postgresql://... or key=value).
    explicit PgStore(std::string conninfo, int connections = 16);
    ~PgStore() override;

    std::unique_ptr<Hold> hold() override;

private:
    class Lent;
    void giveBack(std::unique_ptr<PgSession> session);

    std::string conninfo_;
    int max_;
    std::mutex mutex_;
    std::condition_variable free_;
    std::vector<std::unique_ptr<PgSession>> idle_;
    int lent_ = 0;
};

} // namespace brevant::server
