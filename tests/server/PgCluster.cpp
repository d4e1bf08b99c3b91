#include "PgCluster.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace brevant::server::testing {

namespace {

// Who the server runs as when the tests are root.
struct Runner
{
    uid_t uid = 0;
    gid_t gid = 0;
};

Runner runner()
{
    if (::geteuid() != 0)
        return { ::geteuid(), ::getegid() };
    const passwd* pw = ::getpwnam("nobody");
    if (!pw)
        throw std::runtime_error(
            "the tests run as root and there is no user \"nobody\" to run PostgreSQL as");
    return { pw->pw_uid, pw->pw_gid };
}

// Starts a program as the runner; with followParent, it gets SIGQUIT (an
// immediate shutdown for the server) when this thread's process ends.
pid_t spawn(const std::vector<std::string>& args, const fs::path& log, bool followParent)
{
    Runner r = runner();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0) {
            ::setgroups(0, nullptr);
            if (::setgid(r.gid) != 0 || ::setuid(r.uid) != 0)
                ::_exit(126);
        }
        if (followParent)
            ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
        FILE* out = std::fopen(log.c_str(), "a");
        if (out) {
            ::dup2(::fileno(out), 1);
            ::dup2(::fileno(out), 2);
        }
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

fs::path postgresBinaries()
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec))
        if (fs::exists(e.path() / "bin/initdb", ec) && fs::exists(e.path() / "bin/postgres", ec))
            found.push_back(e.path() / "bin");
    if (found.empty())
        return {};
    // The newest version installed.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return std::atoi(a.parent_path().filename().c_str()) < std::atoi(b.parent_path().filename().c_str());
    });
    return found.back();
}

PgCluster& PgCluster::shared()
{
    static PgCluster cluster;
    return cluster;
}

PgCluster::PgCluster()
{
    bin_ = postgresBinaries();
    if (bin_.empty())
        throw std::runtime_error("PostgreSQL's server programs (initdb, postgres) are not installed: "
                                 "install Debian's postgresql package (scripts/install-deps.sh does)");
    char pattern[] = "/tmp/brevant-pg-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("cannot make a folder for the PostgreSQL cluster");
    dir_ = pattern;
    Runner r = runner();
    if (::chown(dir_.c_str(), r.uid, r.gid) != 0)
        throw std::runtime_error("cannot give the PostgreSQL folder to the user that runs the server");
    int rc = waitFor(spawn({ (bin_ / "initdb").string(), "-D", (dir_ / "data").string(), "-U", "brevant",
                               "--auth=trust", "-E", "UTF8", "--locale=C", "-N" },
        dir_ / "initdb.log", false));
    if (rc != 0)
        throw std::runtime_error(
            "initdb failed (exit " + std::to_string(rc) + "), see " + (dir_ / "initdb.log").string());
    start();
}

PgCluster::~PgCluster()
{
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

void PgCluster::start()
{
    if (pid_ > 0)
        return;
    // A Unix socket in the cluster's folder and no TCP port: nothing but
    // this program reaches it. Durability is not what the tests measure.
    pid_ = spawn({ (bin_ / "postgres").string(), "-D", (dir_ / "data").string(), "-k", dir_.string(), "-c",
                     "listen_addresses=", "-c", "fsync=off", "-c", "synchronous_commit=off", "-c",
                     "full_page_writes=off", "-c", "max_connections=300" },
        dir_ / "server.log", true);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string info = conninfo("postgres");
    while (PQping(info.c_str()) != PQPING_OK) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("PostgreSQL did not start, see " + (dir_ / "server.log").string());
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(
                "PostgreSQL did not answer within a minute, see " + (dir_ / "server.log").string());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void PgCluster::stop()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGINT); // fast shutdown: connections are ended, data kept
    waitFor(pid_);
    pid_ = -1;
}

std::string PgCluster::conninfo(const std::string& database) const
{
    return "host=" + dir_.string() + " user=brevant dbname=" + database + " connect_timeout=5";
}

std::string PgCluster::newDatabase()
{
    std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
    PGconn* c = PQconnectdb(conninfo("postgres").c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::string why = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("cannot reach the test cluster: " + why);
    }
    PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    std::string why = PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    if (!ok)
        throw std::runtime_error("cannot make a test database: " + why);
    return conninfo(name);
}

} // namespace brevant::server::testing
