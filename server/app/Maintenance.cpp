#include "server/app/Maintenance.h"

#include "server/storage/Migrations.h"
#include "server/storage/Store.h"
#include "server/storage/pg/ImportSqlite.h"

#include <filesystem>
#include <iostream>
#include <sys/stat.h>

namespace brevant::server {

int runMaintenance(const Configuration& c)
{
    if (!c.migrateOnly && c.importSqlite.empty())
        return -1;
    ::umask(077);
    try {
        if (!c.importSqlite.empty()) {
            if (!isPostgresAddress(c.db)) {
                std::cerr << "brevant-report-service: --import-sqlite needs --db postgresql://... (the "
                             "database to copy into)\n";
                return 2;
            }
            auto tables = importSqlite(c.importSqlite, c.db);
            std::cout << "Copied " << c.importSqlite << " into PostgreSQL; rows, counted on both sides:\n";
            for (const auto& t : tables)
                std::cout << "  " << t.table << ": " << t.rows << "\n";
            return 0;
        }
        std::string db = c.db;
        if (db.empty()) {
            std::cerr << "brevant-report-service: --migrate needs --db\n";
            return 2;
        }
        auto store = openStore(db);
        std::cout << "The database is at schema " << store->schemaVersion()
                  << " (this version's: " << kSchemaVersion << ")." << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "brevant-report-service: " << e.what() << std::endl;
        return 1;
    }
}

} // namespace brevant::server
