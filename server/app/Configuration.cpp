#include "server/app/Configuration.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace brevant::server {

const char* const kUsage = R"(Usage: brevant-report-service [options]
  --listen ADDR:PORT   address to serve on (default 127.0.0.1:8080; port 0 picks a free one)
  --db PATH|ADDRESS    SQLite database file (default: <data>/brevant.db), or a
                       PostgreSQL database: postgresql://user@host/dbname or any
                       libpq connection string (several instances and capture
                       workers share one)
  --no-captures        capture no pages here: capture workers do it
  --capture-worker     run only captures: claim waiting pages from the database
                       (--db postgresql://...), capture them, store the result;
                       no HTTP service
  --capture-lease S    seconds a worker holds a page without renewing (default 30);
                       a dead worker's page goes to another after this
  --migrate            bring the database to this version's schema and exit
  --import-sqlite FILE copy a single-machine service's SQLite database into the
                       empty PostgreSQL database --db names, check the counts, exit
  --data DIR           folder for the database, report PDFs and the outbox
                       (default: $XDG_DATA_HOME/brevant-report-service)
  --smtp URL           send mail through this SMTP server (smtp:// or smtps://)
  --smtp-user NAME     SMTP user name (password from BREVANT_SMTP_PASSWORD)
  --mail-from ADDR     sender address of the service's mail
  --outbox DIR         folder for .eml files when no SMTP server is given (default: <data>/outbox)
  --capture-timeout S  seconds a page may take to load (default 60)
  --public-url URL     base of the report download addresses the answers carry,
                       e.g. https://reports.example.org (default: the listen address)
  --max-connections N  connections held at once (default 1000)
  --connections-per-address N
                       connections one client address may hold (default 32; 0: no limit)
  --read-timeout S     seconds a connection may stay silent (default 10)
  --requests-per-second R, --request-burst B
                       requests per client address: a burst of B, then R a second
                       (default 20 and 200; 0: no limit)
  --login-free-failures N
                       failed logins per user name before further logins are
                       spaced out (default 5; four times as many per address)
  --login-delay-ms MS  first spacing after them; it doubles with each failure (default 1000)
  --registrations-per-hour N
                       accounts one client address may register an hour
                       (default 20; 0: no limit)
  --login-max-wait-ms MS
                       a login whose turn is further away is refused at once (default 30000)
  --reminders-per-hour N
                       password reminders per user name an hour (default 3;
                       per address, N+7)
  --fresh-sign-in-seconds S
                       how long after a login with the password the password or
                       the user name may be changed (default 600)
  --queue-per-account N  pages an account may have waiting for capture (default 50)
  --queue-total N      pages all accounts together may have waiting (default 500)
  --allowed-host NAME  a further name the service answers to in the Host header
                       (besides IP addresses, localhost, the listen address and
                       the --public-url host); repeatable
  --allow-root         run even when started as root (the capture engine then
                       runs without its sandbox); refused otherwise
  --allow-private-captures
                       let captures reach this machine and private networks
                       (tests and offline demonstrations only)
  --search-wait-seconds S
                       the average load time a search announces for a database
                       none of whose pages has been captured yet (default 6 to 8
                       by database; tests and demonstrations set it short)
)";

namespace {

unsigned asCount(const std::string& v)
{
    return static_cast<unsigned>(std::max(0, std::atoi(v.c_str())));
}

} // namespace

bool Configuration::listenHostPort(std::string& host, int& port) const
{
    auto colon = listen.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = listen.substr(0, colon);
    port = std::atoi(listen.substr(colon + 1).c_str());
    return true;
}

int readCommandLine(int argc, char** argv, Configuration& c)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "brevant-report-service: " << a << " needs a value\n" << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--listen")
            c.listen = value();
        else if (a == "--db")
            c.db = value();
        else if (a == "--data")
            c.data = value();
        else if (a == "--smtp")
            c.mail.smtpUrl = value();
        else if (a == "--smtp-user")
            c.mail.smtpUser = value();
        else if (a == "--mail-from")
            c.mail.from = value();
        else if (a == "--outbox")
            c.outbox = value();
        else if (a == "--capture-timeout")
            c.captureTimeout = std::max(1, std::atoi(value().c_str()));
        else if (a == "--public-url")
            c.front.publicUrl = value();
        else if (a == "--max-connections")
            c.front.maxConnections = std::max(1u, asCount(value()));
        else if (a == "--connections-per-address")
            c.front.connectionsPerAddress = asCount(value());
        else if (a == "--read-timeout")
            c.front.readTimeoutSeconds = std::max(1u, asCount(value()));
        else if (a == "--requests-per-second")
            c.front.requestsPerSecond = std::max(0.0, std::atof(value().c_str()));
        else if (a == "--request-burst")
            c.front.requestBurst = std::max(1.0, std::atof(value().c_str()));
        else if (a == "--login-free-failures") {
            int n = static_cast<int>(asCount(value()));
            c.options.loginPerName.free = c.options.loginPerPair.free = n;
            c.options.loginPerAddress.free = 4 * n;
        } else if (a == "--login-delay-ms") {
            int64_t ms = std::max(1u, asCount(value()));
            c.options.loginPerName.firstDelayMs = c.options.loginPerAddress.firstDelayMs
                = c.options.loginPerPair.firstDelayMs = ms;
        } else if (a == "--reminders-per-hour") {
            int n = static_cast<int>(asCount(value()));
            c.options.remindersPerName = n;
            c.options.remindersPerAddress = n + 7;
        } else if (a == "--queue-per-account")
            c.options.queue.perAccount = std::max(1, std::atoi(value().c_str()));
        else if (a == "--queue-total")
            c.options.queue.total = std::max(1, std::atoi(value().c_str()));
        else if (a == "--registrations-per-hour")
            c.options.registrationsPerAddress = static_cast<int>(asCount(value()));
        else if (a == "--login-max-wait-ms")
            c.options.loginMaxWaitMs = asCount(value());
        else if (a == "--fresh-sign-in-seconds")
            c.options.freshSignInSeconds = asCount(value());
        else if (a == "--allow-root")
            c.allowRoot = true;
        else if (a == "--allowed-host")
            c.front.allowedHosts.push_back(value());
        else if (a == "--no-captures")
            c.noCaptures = true;
        else if (a == "--capture-worker")
            c.captureWorker = true;
        else if (a == "--capture-lease")
            c.captureLease = std::max(2, std::atoi(value().c_str()));
        else if (a == "--migrate")
            c.migrateOnly = true;
        else if (a == "--import-sqlite")
            c.importSqlite = value();
        else if (a == "--allow-private-captures")
            c.allowPrivateCaptures = true;
        else if (a == "--search-wait-seconds") {
            const unsigned seconds = asCount(value());
            for (auto& entry : c.options.defaultSeconds)
                entry.second = seconds;
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "brevant-report-service: unknown option " << a << "\n" << kUsage;
            return 2;
        }
    }
    if (const char* pw = std::getenv("BREVANT_SMTP_PASSWORD")) {
        c.mail.smtpPassword = pw;
        // Read once; the capture engine's processes must not inherit it.
        ::unsetenv("BREVANT_SMTP_PASSWORD");
    }
    return -1;
}

} // namespace brevant::server
