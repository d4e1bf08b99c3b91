#pragma once

// Moving a single-machine service up: everything its SQLite file holds
// (accounts, sessions, searches, reports, pages, captures, printed reports,
// limit counters) copied into an empty PostgreSQL database in one
// transaction, ids kept, then counted on both sides.

#include <string>
#include <vector>

namespace brevant::server {

struct ImportedTable
{
    std::string table;
    long long rows = 0;
};

// Throws StoreError (nothing copied) when the target is not empty, a table
// holds a column this program does not know, or the counts differ.
std::vector<ImportedTable> importSqlite(const std::string& sqlitePath, const std::string& postgresAddress);

} // namespace brevant::server
