#pragma once

// What the stores' SQL runs on: one connection of either database, with
// statements that take `?` parameters in both dialects. The store logic is
// written once against this; each database supplies a session.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brevant::server {

// Anything the store could not do. The service answers it with its own
// error text, whichever database is behind it.
class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The database could not be reached (a lost connection, a server that is
// down); the same request may work a moment later.
class StoreUnavailable : public StoreError
{
public:
    using StoreError::StoreError;
};

enum class Dialect { Sqlite, Postgres };

class SqlStatement
{
public:
    virtual ~SqlStatement() = default;
    virtual void bindInt(int index, int64_t value) = 0;
    virtual void bindText(int index, std::string_view text) = 0;
    virtual void bindBlob(int index, std::string_view bytes) = 0;
    virtual void bindNull(int index) = 0;
    // Steps once; true while a row is available.
    virtual bool step() = 0;
    // Makes the statement ready to run again with new bindings.
    virtual void reset() = 0;
    virtual int64_t integer(int column) const = 0;
    // Text and blob columns alike, byte for byte.
    virtual std::string text(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    // Rows the last run changed.
    virtual int64_t changes() const = 0;
};

// A statement by value, with chained bindings (1-based, as in SQL).
class Query
{
public:
    explicit Query(std::unique_ptr<SqlStatement> s)
        : s_(std::move(s))
    { }
    Query& bind(int index, int64_t value)
    {
        s_->bindInt(index, value);
        return *this;
    }
    Query& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Query& bind(int index, std::string_view text)
    {
        s_->bindText(index, text);
        return *this;
    }
    Query& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Query& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Query& bind(int index, const std::optional<int64_t>& value)
    {
        return value ? bind(index, *value) : bindNull(index);
    }
    Query& bindBlob(int index, std::string_view bytes)
    {
        s_->bindBlob(index, bytes);
        return *this;
    }
    Query& bindNull(int index)
    {
        s_->bindNull(index);
        return *this;
    }
    bool step() { return s_->step(); }
    void run()
    {
        while (s_->step()) { }
    }
    void reset() { s_->reset(); }
    int64_t integer(int column) const { return s_->integer(column); }
    std::string text(int column) const { return s_->text(column); }
    bool isNull(int column) const { return s_->isNull(column); }
    int64_t changes() const { return s_->changes(); }

private:
    std::unique_ptr<SqlStatement> s_;
};

class SqlSession
{
public:
    virtual ~SqlSession() = default;
    virtual Dialect dialect() const = 0;
    virtual Query prepare(std::string_view sql) = 0;
    // Statements without parameters, several at once (migrations).
    virtual void exec(std::string_view sql) = 0;
    // A transaction that may write: on SQLite it takes the write lock at
    // once, so that two writers never deadlock upgrading a read lock.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
};

// Rolls back unless committed.
class SqlTransaction
{
public:
    explicit SqlTransaction(SqlSession& s)
        : s_(s)
    {
        s_.begin();
    }
    ~SqlTransaction()
    {
        if (!done_) {
            try {
                s_.rollback();
            } catch (...) { }
        }
    }
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;
    void commit()
    {
        s_.commit();
        done_ = true;
    }

private:
    SqlSession& s_;
    bool done_ = false;
};

} // namespace brevant::server
