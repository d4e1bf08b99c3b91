#include "server/storage/pg/PgSession.h"

#include <cstdlib>
#include <libpq-fe.h>
#include <vector>

namespace brevant::server {

namespace {

constexpr Oid kByteaOid = 17;

[[noreturn]] void throwFor(PGconn* conn, const PGresult* result)
{
    std::string message = result ? PQresultErrorMessage(result) : "";
    if (message.empty())
        message = PQerrorMessage(conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    if (PQstatus(conn) != CONNECTION_OK)
        throw StoreUnavailable("the database cannot be reached: " + message);
    throw StoreError("database: " + message);
}

class PgStatement : public SqlStatement
{
public:
    PgStatement(PGconn* conn, std::string sql)
        : conn_(conn)
        , sql_(std::move(sql))
    { }
    ~PgStatement() override { PQclear(result_); }

    void bindInt(int index, int64_t value) override { set(index, std::to_string(value), 0); }
    void bindText(int index, std::string_view text) override { set(index, std::string(text), 0); }
    void bindBlob(int index, std::string_view bytes) override { set(index, std::string(bytes), 1); }
    void bindNull(int index) override
    {
        set(index, {}, 0);
        null_[static_cast<size_t>(index - 1)] = true;
    }

    bool step() override
    {
        if (!result_) {
            std::vector<const char*> values(params_.size());
            std::vector<int> lengths(params_.size());
            for (size_t i = 0; i < params_.size(); ++i) {
                values[i] = null_[i] ? nullptr : params_[i].data();
                lengths[i] = static_cast<int>(params_[i].size());
            }
            result_ = PQexecParams(conn_, sql_.c_str(), static_cast<int>(params_.size()), nullptr,
                values.data(), lengths.data(), formats_.data(), 0);
            auto status = PQresultStatus(result_);
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                PGresult* failed = result_;
                result_ = nullptr;
                try {
                    throwFor(conn_, failed);
                } catch (...) {
                    PQclear(failed);
                    throw;
                }
            }
            const char* affected = PQcmdTuples(result_);
            changes_ = affected && *affected ? std::atoll(affected) : 0;
            row_ = -1;
        }
        return ++row_ < PQntuples(result_);
    }
    void reset() override
    {
        PQclear(result_);
        result_ = nullptr;
        params_.clear();
        formats_.clear();
        null_.clear();
    }
    int64_t integer(int column) const override { return std::atoll(PQgetvalue(result_, row_, column)); }
    std::string text(int column) const override
    {
        if (PQgetisnull(result_, row_, column))
            return {};
        const char* value = PQgetvalue(result_, row_, column);
        if (PQftype(result_, column) != kByteaOid)
            return std::string(value, static_cast<size_t>(PQgetlength(result_, row_, column)));
        size_t n = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(value), &n);
        if (!bytes)
            throw StoreError("database: a stored document could not be read");
        std::string out(reinterpret_cast<const char*>(bytes), n);
        PQfreemem(bytes);
        return out;
    }
    bool isNull(int column) const override { return PQgetisnull(result_, row_, column); }
    int64_t changes() const override { return changes_; }

private:
    void set(int index, std::string value, int format)
    {
        auto i = static_cast<size_t>(index - 1);
        if (params_.size() <= i) {
            params_.resize(i + 1);
            formats_.resize(i + 1);
            null_.resize(i + 1);
        }
        params_[i] = std::move(value);
        formats_[i] = format;
        null_[i] = false;
    }

    PGconn* conn_;
    std::string sql_;
    std::vector<std::string> params_;
    std::vector<int> formats_;
    std::vector<bool> null_;
    PGresult* result_ = nullptr;
    int row_ = -1;
    int64_t changes_ = 0;
};

void quiet(void*, const char*) { }

} // namespace

std::string numberedParameters(std::string_view sql)
{
    std::string out;
    out.reserve(sql.size() + 16);
    bool quoted = false;
    int n = 0;
    for (char c : sql) {
        if (c == '\'')
            quoted = !quoted;
        if (c == '?' && !quoted)
            out += "$" + std::to_string(++n);
        else
            out += c;
    }
    return out;
}

PgSession::PgSession(const std::string& conninfo)
    : conn_(PQconnectdb(conninfo.c_str()))
{
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
            message.pop_back();
        PQfinish(conn_);
        conn_ = nullptr;
        throw StoreUnavailable("the database cannot be reached: " + message);
    }
    // Notices ("relation already exists, skipping") are not the service's news.
    PQsetNoticeProcessor(conn_, quiet, nullptr);
}

PgSession::~PgSession()
{
    PQfinish(conn_);
}

Query PgSession::prepare(std::string_view sql)
{
    return Query(std::make_unique<PgStatement>(conn_, numberedParameters(sql)));
}

void PgSession::exec(std::string_view sql)
{
    PGresult* r = PQexec(conn_, std::string(sql).c_str());
    auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        try {
            throwFor(conn_, r);
        } catch (...) {
            PQclear(r);
            throw;
        }
    }
    PQclear(r);
}

bool PgSession::usable() const
{
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

void PgSession::settle()
{
    if (usable() && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
        PGresult* r = PQexec(conn_, "ROLLBACK");
        PQclear(r);
    }
}

} // namespace brevant::server
