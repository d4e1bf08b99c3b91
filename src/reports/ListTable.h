#pragma once

// The in-memory tables behind the report, search and pending-page grids.
//
// A ListDatabase is one private in-memory SQLite database (one per form) whose
// LIKE matches every letter of the 8-bit code page without regard to case.
// A ListTable is one table in it, shown to a grid as a model: its rows keep
// the order they were inserted in, each new row going in front of the
// current one; a filter is a condition on the fields, evaluated by SQLite as
// the WHERE clause of a query on the table, and the grid shows the rows that
// pass. The filter and whether it is on outlive closing and reopening.

#include "reports/ListFields.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace brevant {

class ListDatabase
{
public:
    ListDatabase();
    ~ListDatabase();
    ListDatabase(const ListDatabase&) = delete;
    ListDatabase& operator=(const ListDatabase&) = delete;

    sqlite3* handle() const { return db_; }
    // Runs statements without results; throws with SQLite's message on failure.
    void exec(const std::string& sql);

private:
    sqlite3* db_ = nullptr;
};

class ListTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    ListTable(ListDatabase& database, std::string tableName, std::span<const ListField> fields,
        QObject* parent = nullptr);
    ~ListTable() override;

    // ---- The table
    bool isOpen() const { return open_; }
    // Closes the table if open and creates it anew, open and empty.
    void createDataSet();
    // Drops every row; a closed table shows nothing.
    void close();

    // Rows of the whole table, and rows that pass the filter.
    int totalCount() const { return static_cast<int>(rows_.size()); }
    int recordCount() const { return static_cast<int>(visible_.size()); }

    std::span<const ListField> fields() const { return fields_; }
    int fieldIndex(std::string_view name) const;

    // ---- Inserting
    // Inserts rows one after another, each in front of the current row, and
    // makes each the current row; the grid sees them all at once on commit().
    class Inserter
    {
    public:
        explicit Inserter(ListTable& table);
        ~Inserter(); // without commit(): nothing is inserted
        Inserter(const Inserter&) = delete;
        Inserter& operator=(const Inserter&) = delete;
        void insert(std::span<const Cell> cells);
        void commit();

    private:
        ListTable& table_;
        std::vector<std::int64_t> rowids_;
        std::vector<QVariant> values_;
        bool done_ = false;
    };
    // One row, in front of the current row.
    void insertAtCurrent(std::span<const Cell> cells);

    // ---- The current row (the grid's selected row)
    // The current row among the rows that pass; -1 when there is none.
    int currentRow() const;
    void setCurrentRow(int row);
    // A field of the current row; an invalid value when there is none.
    QVariant currentValue(std::string_view field) const;
    // A field of a row among those that pass.
    QVariant value(int row, std::string_view field) const;

    // ---- Filter
    const QString& filter() const { return filter_; }
    bool filtered() const { return filtered_; }
    // Setting either evaluates the filter on an open table; a condition that
    // does not parse throws and leaves the rows shown as they were.
    void setFilter(const QString& condition);
    void setFiltered(bool on);

    // How a date field shows (the short date format); ISO by default.
    void setDateFormatter(std::function<QString(const QDate&)> formatter);

    // ---- Model
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The current row moved (a row among those that pass, or -1).
    void currentRowChanged(int row);

private:
    void prepareInsert();
    std::int64_t insertIntoDatabase(std::span<const Cell> cells, std::vector<QVariant>& values);
    // Puts rows (in insertion order) in front of the current row, the last as current.
    void placeRows(std::vector<std::int64_t> rowids, std::vector<QVariant> values);
    // Recomputes which rows pass; throws when the condition does not parse.
    std::vector<int> evaluate(const QString& condition, bool on) const;
    void showRows(std::vector<int> visible);
    void keepCurrentVisible();
    int fullIndexOfCurrent() const;

    ListDatabase& db_;
    std::string table_;
    std::vector<ListField> fields_;
    std::vector<std::string> columnTitles_;
    std::function<QString(const QDate&)> dateFormatter_;

    bool open_ = false;
    sqlite3_stmt* insert_ = nullptr;
    // Every row in display order: its rowid and its values, field by field.
    std::vector<std::int64_t> rows_;
    std::vector<QVariant> values_;
    // Indexes into rows_ of the rows that pass, in order.
    std::vector<int> visible_;
    std::optional<std::int64_t> current_;

    QString filter_;
    bool filtered_ = false;
};

} // namespace brevant
