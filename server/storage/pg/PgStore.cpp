#include "server/storage/pg/PgStore.h"

namespace brevant::server {

class PgStore::Lent : public SqlStore::Hold
{
public:
    Lent(PgStore& store, std::unique_ptr<PgSession> session)
        : store_(store)
        , session_(std::move(session))
    { }
    ~Lent() override { store_.giveBack(std::move(session_)); }
    SqlSession& session() override { return *session_; }

private:
    PgStore& store_;
    std::unique_ptr<PgSession> session_;
};

PgStore::PgStore(std::string conninfo, int connections)
    : conninfo_(std::move(conninfo))
    , max_(std::max(1, connections))
{
    migrate();
}

PgStore::~PgStore() = default;

std::unique_ptr<SqlStore::Hold> PgStore::hold()
{
    std::unique_ptr<PgSession> session;
    {
        std::unique_lock lock(mutex_);
        free_.wait(lock, [&] { return !idle_.empty() || lent_ < max_; });
        ++lent_;
        if (!idle_.empty()) {
            session = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!session || !session->usable()) {
        try {
            session = std::make_unique<PgSession>(conninfo_);
        } catch (...) {
            giveBack(nullptr);
            throw;
        }
    }
    return std::make_unique<Lent>(*this, std::move(session));
}

void PgStore::giveBack(std::unique_ptr<PgSession> session)
{
    if (session)
        session->settle();
    std::lock_guard lock(mutex_);
    --lent_;
    if (session && session->usable())
        idle_.push_back(std::move(session));
    free_.notify_one();
}

} // namespace brevant::server
