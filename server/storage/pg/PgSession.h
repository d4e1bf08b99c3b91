#pragma once

// One PostgreSQL connection through libpq, speaking the stores' SQL: `?`
// parameters become $1, $2, ...; blobs travel as binary parameters and come
// back from bytea columns as their bytes.

#include "server/storage/SqlSession.h"

#include <string>

struct pg_conn;

namespace brevant::server {

class PgSession : public SqlSession
{
public:
    // Throws StoreUnavailable when the server cannot be reached.
    explicit PgSession(const std::string& conninfo);
    ~PgSession() override;
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    Dialect dialect() const override { return Dialect::Postgres; }
    Query prepare(std::string_view sql) override;
    void exec(std::string_view sql) override;
    void begin() override { exec("BEGIN"); }
    void commit() override { exec("COMMIT"); }
    void rollback() override { exec("ROLLBACK"); }

    // Whether the connection still stands; a session that lost it is
    // dropped and a new one made on the next use.
    bool usable() const;
    // Ends a transaction an error left open, so the next user starts clean.
    void settle();

private:
    pg_conn* conn_ = nullptr;
};

// `?` placeholders (outside quoted text) as $1, $2, ...
std::string numberedParameters(std::string_view sql);

} // namespace brevant::server
