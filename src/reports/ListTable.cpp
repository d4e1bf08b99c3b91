#include "reports/ListTable.h"

#include "reports/LikeMatch.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

namespace brevant {

namespace {

void DeletePattern(void* p)
{
    delete static_cast<LikePattern*>(p);
}

// like(pattern, text), which SQLite runs for "text LIKE pattern". The pattern
// is prepared once per statement.
void LikeFunction(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL)
        return; // NULL: the row does not pass
    auto* pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(context, 0));
    if (!pattern) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
        const auto n = static_cast<std::size_t>(sqlite3_value_bytes(args[0]));
        pattern = new LikePattern(std::string_view(p ? p : "", n));
        sqlite3_set_auxdata(context, 0, pattern, DeletePattern);
        // SQLite may have freed it at once; ask again.
        pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(context, 0));
    }
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(args[1]));
    const auto n = static_cast<std::size_t>(sqlite3_value_bytes(args[1]));
    const std::string_view text(t ? t : "", n);
    if (pattern) {
        sqlite3_result_int(context, pattern->matches(text) ? 1 : 0);
        return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    const auto pn = static_cast<std::size_t>(sqlite3_value_bytes(args[0]));
    sqlite3_result_int(context, LikeMatches(std::string_view(p ? p : "", pn), text) ? 1 : 0);
}

struct Statement
{
    sqlite3_stmt* s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

std::string QuotedName(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

std::string IsoDate(const CalendarDate& d)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

} // namespace

// ---- ListDatabase

ListDatabase::ListDatabase()
{
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("Unable to create the list tables: " + message);
    }
    sqlite3_create_function(
        db_, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, LikeFunction, nullptr, nullptr);
}

ListDatabase::~ListDatabase()
{
    sqlite3_close(db_);
}

void ListDatabase::exec(const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

// ---- ListTable

ListTable::ListTable(
    ListDatabase& database, std::string tableName, std::span<const ListField> fields, QObject* parent)
    : QAbstractTableModel(parent)
    , db_(database)
    , table_(std::move(tableName))
    , fields_(fields.begin(), fields.end())
    , dateFormatter_([](const QDate& d) { return d.toString(Qt::ISODate); })
{ }

ListTable::~ListTable()
{
    sqlite3_finalize(insert_);
}

int ListTable::fieldIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name == name)
            return static_cast<int>(i);
    return -1;
}

void ListTable::createDataSet()
{
    close();
    std::string sql = "CREATE TABLE " + QuotedName(table_) + " (";
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i)
            sql += ", ";
        sql += QuotedName(fields_[i].name);
        sql += fields_[i].kind == FieldKind::Integer ? " INTEGER" : " TEXT";
    }
    sql += ")";
    db_.exec(sql);
    prepareInsert();
    beginResetModel();
    open_ = true;
    endResetModel();
    emit currentRowChanged(-1);
}

void ListTable::close()
{
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    db_.exec("DROP TABLE IF EXISTS " + QuotedName(table_));
    beginResetModel();
    open_ = false;
    rows_.clear();
    values_.clear();
    visible_.clear();
    current_.reset();
    endResetModel();
}

void ListTable::prepareInsert()
{
    std::string sql = "INSERT INTO " + QuotedName(table_) + " VALUES (";
    for (std::size_t i = 0; i < fields_.size(); ++i)
        sql += i ? ", ?" : "?";
    sql += ")";
    if (sqlite3_prepare_v2(db_.handle(), sql.c_str(), -1, &insert_, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_.handle()));
}

std::int64_t ListTable::insertIntoDatabase(std::span<const Cell> cells, std::vector<QVariant>& values)
{
    if (!open_)
        throw std::runtime_error("Cannot perform this operation on a closed dataset");
    if (cells.size() != fields_.size())
        throw std::logic_error("row of the wrong width for " + table_);
    sqlite3_reset(insert_);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int column = static_cast<int>(i) + 1;
        const Cell& cell = cells[i];
        if (const auto* number = std::get_if<std::int32_t>(&cell)) {
            sqlite3_bind_int(insert_, column, *number);
            values.emplace_back(*number);
        } else if (const auto* text = std::get_if<std::string>(&cell)) {
            sqlite3_bind_text(insert_, column, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
            values.emplace_back(QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())));
        } else if (const auto* date = std::get_if<CalendarDate>(&cell)) {
            const std::string iso = IsoDate(*date);
            sqlite3_bind_text(insert_, column, iso.data(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
            values.emplace_back(QDate(date->year, date->month, date->day));
        } else {
            sqlite3_bind_null(insert_, column);
            values.emplace_back();
        }
    }
    const int rc = sqlite3_step(insert_);
    sqlite3_clear_bindings(insert_);
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db_.handle()));
    return sqlite3_last_insert_rowid(db_.handle());
}

int ListTable::fullIndexOfCurrent() const
{
    if (!current_)
        return -1;
    const auto it = std::find(rows_.begin(), rows_.end(), *current_);
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

void ListTable::placeRows(std::vector<std::int64_t> rowids, std::vector<QVariant> values)
{
    if (rowids.empty())
        return;
    const std::size_t width = fields_.size();
    const int at = std::max(0, fullIndexOfCurrent());
    // Each row goes in front of the one before it: the block lands reversed.
    std::vector<std::int64_t> block(rowids.rbegin(), rowids.rend());
    std::vector<QVariant> blockValues;
    blockValues.reserve(values.size());
    for (std::size_t r = rowids.size(); r-- > 0;)
        for (std::size_t c = 0; c < width; ++c)
            blockValues.push_back(std::move(values[r * width + c]));
    const std::int64_t last = rowids.back();

    beginResetModel();
    rows_.insert(rows_.begin() + at, block.begin(), block.end());
    values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(at) * width),
        std::make_move_iterator(blockValues.begin()), std::make_move_iterator(blockValues.end()));
    current_ = last;
    std::exception_ptr failure;
    try {
        visible_ = evaluate(filter_, filtered_);
    } catch (...) {
        // A condition set while the table was closed and that does not
        // parse: the rows are in, so show them all and say why.
        failure = std::current_exception();
        visible_ = evaluate(QString(), false);
    }
    keepCurrentVisible();
    endResetModel();
    emit currentRowChanged(currentRow());
    if (failure)
        std::rethrow_exception(failure);
}

void ListTable::showRows(std::vector<int> visible)
{
    beginResetModel();
    visible_ = std::move(visible);
    keepCurrentVisible();
    endResetModel();
    emit currentRowChanged(currentRow());
}

void ListTable::keepCurrentVisible()
{
    // The current row is one that passes: the row last placed, or else the first.
    const int full = fullIndexOfCurrent();
    if (full < 0 || !std::binary_search(visible_.begin(), visible_.end(), full))
        current_ = visible_.empty() ? std::nullopt : std::optional<std::int64_t>(rows_[visible_.front()]);
}

std::vector<int> ListTable::evaluate(const QString& condition, bool on) const
{
    std::vector<int> visible;
    if (!open_)
        return visible;
    const bool all = !on || condition.trimmed().isEmpty();
    if (all) {
        visible.resize(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i)
            visible[i] = static_cast<int>(i);
        return visible;
    }
    const std::string sql
        = "SELECT rowid FROM " + QuotedName(table_) + " WHERE (" + condition.toStdString() + ")";
    Statement s;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_.handle(), sql.c_str(), -1, &s.s, &tail) != SQLITE_OK)
        throw std::runtime_error(
            "Filter " + condition.toStdString() + " cannot be used: " + sqlite3_errmsg(db_.handle()));
    // A condition is one expression: nothing may follow the query it closes.
    for (; tail && *tail; ++tail)
        if (static_cast<unsigned char>(*tail) > ' ')
            throw std::runtime_error("Filter " + condition.toStdString() + " cannot be used");
    std::int64_t highest = 0;
    for (std::int64_t r : rows_)
        highest = std::max(highest, r);
    std::vector<char> passes(static_cast<std::size_t>(highest) + 1, 0);
    int rc;
    while ((rc = sqlite3_step(s.s)) == SQLITE_ROW) {
        const std::int64_t r = sqlite3_column_int64(s.s, 0);
        if (r >= 0 && r <= highest)
            passes[static_cast<std::size_t>(r)] = 1;
    }
    if (rc != SQLITE_DONE)
        throw std::runtime_error(
            "Filter " + condition.toStdString() + " cannot be used: " + sqlite3_errmsg(db_.handle()));
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (passes[static_cast<std::size_t>(rows_[i])])
            visible.push_back(static_cast<int>(i));
    return visible;
}

void ListTable::setFilter(const QString& condition)
{
    std::vector<int> visible = evaluate(condition, filtered_);
    filter_ = condition;
    if (open_)
        showRows(std::move(visible));
}

void ListTable::setFiltered(bool on)
{
    std::vector<int> visible = evaluate(filter_, on);
    filtered_ = on;
    if (open_)
        showRows(std::move(visible));
}

void ListTable::setDateFormatter(std::function<QString(const QDate&)> formatter)
{
    beginResetModel();
    dateFormatter_ = std::move(formatter);
    endResetModel();
}

// ---- Inserter

ListTable::Inserter::Inserter(ListTable& table)
    : table_(table)
{
    table_.db_.exec("BEGIN");
}

ListTable::Inserter::~Inserter()
{
    if (!done_) {
        try {
            table_.db_.exec("ROLLBACK");
        } catch (...) { }
    }
}

void ListTable::Inserter::insert(std::span<const Cell> cells)
{
    rowids_.push_back(table_.insertIntoDatabase(cells, values_));
}

void ListTable::Inserter::commit()
{
    table_.db_.exec("COMMIT");
    done_ = true;
    table_.placeRows(std::move(rowids_), std::move(values_));
}

void ListTable::insertAtCurrent(std::span<const Cell> cells)
{
    Inserter inserter(*this);
    inserter.insert(cells);
    inserter.commit();
}

// ---- Current row

int ListTable::currentRow() const
{
    const int full = fullIndexOfCurrent();
    if (full < 0)
        return -1;
    const auto it = std::lower_bound(visible_.begin(), visible_.end(), full);
    return it != visible_.end() && *it == full ? static_cast<int>(it - visible_.begin()) : -1;
}

void ListTable::setCurrentRow(int row)
{
    if (row < 0 || row >= recordCount() || currentRow() == row)
        return;
    current_ = rows_[static_cast<std::size_t>(visible_[static_cast<std::size_t>(row)])];
    emit currentRowChanged(row);
}

QVariant ListTable::value(int row, std::string_view field) const
{
    const int column = fieldIndex(field);
    if (row < 0 || row >= recordCount() || column < 0)
        return {};
    return values_[static_cast<std::size_t>(visible_[static_cast<std::size_t>(row)]) * fields_.size()
        + static_cast<std::size_t>(column)];
}

QVariant ListTable::currentValue(std::string_view field) const
{
    return value(currentRow(), field);
}

// ---- Model

int ListTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : recordCount();
}

int ListTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

QVariant ListTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= recordCount() || index.column() >= columnCount())
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
        return {};
    const QVariant& v
        = values_[static_cast<std::size_t>(visible_[static_cast<std::size_t>(index.row())]) * fields_.size()
            + static_cast<std::size_t>(index.column())];
    if (v.typeId() == QMetaType::QDate)
        return dateFormatter_(v.toDate());
    return v;
}

QVariant ListTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()
        || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return QAbstractTableModel::headerData(section, orientation, role);
    const std::string_view title = fields_[static_cast<std::size_t>(section)].title;
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

Qt::ItemFlags ListTable::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace brevant
