#pragma once

// A throwaway PostgreSQL cluster for the tests of one program: made with
// initdb in a temporary folder at first use, listening on a Unix socket in
// that folder only, and gone when the program ends (or dies: the server
// follows its parent). Run as an unprivileged user when the tests run as
// root, since PostgreSQL refuses to run as root. Missing server binaries
// fail the test that asked, with what to install.

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace brevant::server::testing {

class PgCluster
{
public:
    // The program's cluster, started on first use.
    static PgCluster& shared();

    // A new empty database; its libpq connection string.
    std::string newDatabase();
    // The connection string of an existing database of the cluster.
    std::string conninfo(const std::string& database) const;

    // The server stopped (fast shutdown) and started again on the same
    // data, as an operator's restart would.
    void stop();
    void start();
    bool running() const { return pid_ > 0; }
    const std::filesystem::path& dir() const { return dir_; }

    ~PgCluster();

private:
    PgCluster();
    std::filesystem::path dir_;
    std::filesystem::path bin_;
    pid_t pid_ = -1;
    int databases_ = 0;
};

// The folder of initdb, pg_ctl and postgres; empty when none is installed.
std::filesystem::path postgresBinaries();

} // namespace brevant::server::testing
