// brevant-report-service: the report service the tool talks to.

#include "server/assets/Logos.h"
#include "server/capture/CaptureScheduler.h"
#include "server/capture/WebCaptureEngine.h"
#include "server/help/HelpSite.h"
#include "server/http/HttpFront.h"
#include "server/mail/Mailer.h"
#include "server/net/CaptureGate.h"
#include "server/report/ReportPdfComposer.h"
#include "server/service/ReportService.h"
#include "server/storage/Store.h"

#include <QApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace brevant::server;

namespace {

int signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

const char* const kUsage = R"(Usage: brevant-report-service [options]
  --listen ADDR:PORT   address to serve on (default 127.0.0.1:8080; port 0 picks a free one)
  --db PATH            SQLite database file (default: <data>/brevant.db)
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
  --reminders-per-hour N
                       password reminders per user name an hour (default 3;
                       per address, N+7)
  --queue-per-account N  pages an account may have waiting for capture (default 50)
  --queue-total N      pages all accounts together may have waiting (default 500)
  --allow-private-captures
                       let captures reach this machine and private networks
                       (tests and offline demonstrations only)
  --search-wait-seconds S
                       the average load time a search announces for a database
                       none of whose pages has been captured yet (default 6 to 8
                       by database; tests and demonstrations set it short)
)";

unsigned asCount(const std::string& v)
{
    return static_cast<unsigned>(std::max(0, std::atoi(v.c_str())));
}

fs::path defaultDataDir()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return fs::path(xdg) / "brevant-report-service";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local/share/brevant-report-service";
    return fs::current_path() / "brevant-report-service";
}

// Folders and files an older version left readable to others become the
// owner's only.
void protectFolders(const std::vector<fs::path>& folders)
{
    std::error_code ec;
    for (const auto& folder : folders) {
        if (!fs::is_directory(folder, ec))
            continue;
        fs::permissions(folder, fs::perms::owner_all, ec);
        for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
            std::error_code fileEc;
            if (e.is_directory(fileEc))
                fs::permissions(e.path(), fs::perms::owner_all, fileEc);
            else if (e.is_regular_file(fileEc))
                fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write, fileEc);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string listen = "127.0.0.1:8080", db, data, outbox;
    MailSettings mail;
    int captureTimeout = 60;
    FrontOptions front;
    ServiceOptions options;
    bool allowPrivateCaptures = false;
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
            listen = value();
        else if (a == "--db")
            db = value();
        else if (a == "--data")
            data = value();
        else if (a == "--smtp")
            mail.smtpUrl = value();
        else if (a == "--smtp-user")
            mail.smtpUser = value();
        else if (a == "--mail-from")
            mail.from = value();
        else if (a == "--outbox")
            outbox = value();
        else if (a == "--capture-timeout")
            captureTimeout = std::max(1, std::atoi(value().c_str()));
        else if (a == "--public-url")
            front.publicUrl = value();
        else if (a == "--max-connections")
            front.maxConnections = std::max(1u, asCount(value()));
        else if (a == "--connections-per-address")
            front.connectionsPerAddress = asCount(value());
        else if (a == "--read-timeout")
            front.readTimeoutSeconds = std::max(1u, asCount(value()));
        else if (a == "--requests-per-second")
            front.requestsPerSecond = std::max(0.0, std::atof(value().c_str()));
        else if (a == "--request-burst")
            front.requestBurst = std::max(1.0, std::atof(value().c_str()));
        else if (a == "--login-free-failures") {
            int n = static_cast<int>(asCount(value()));
            options.loginPerName.free = n;
            options.loginPerAddress.free = 4 * n;
        } else if (a == "--login-delay-ms") {
            int64_t ms = std::max(1u, asCount(value()));
            options.loginPerName.firstDelayMs = options.loginPerAddress.firstDelayMs = ms;
        } else if (a == "--reminders-per-hour") {
            int n = static_cast<int>(asCount(value()));
            options.remindersPerName = n;
            options.remindersPerAddress = n + 7;
        } else if (a == "--queue-per-account")
            options.queue.perAccount = std::max(1, std::atoi(value().c_str()));
        else if (a == "--queue-total")
            options.queue.total = std::max(1, std::atoi(value().c_str()));
        else if (a == "--allow-private-captures")
            allowPrivateCaptures = true;
        else if (a == "--search-wait-seconds") {
            const unsigned seconds = asCount(value());
            for (auto& entry : options.defaultSeconds)
                entry.second = seconds;
        } else if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "brevant-report-service: unknown option " << a << "\n" << kUsage;
            return 2;
        }
    }
    auto colon = listen.rfind(':');
    if (colon == std::string::npos) {
        std::cerr << "brevant-report-service: --listen needs ADDR:PORT\n";
        return 2;
    }
    std::string host = listen.substr(0, colon);
    int port = std::atoi(listen.substr(colon + 1).c_str());
    if (const char* pw = std::getenv("BREVANT_SMTP_PASSWORD"))
        mail.smtpPassword = pw;

    // Everything the service writes (database, outbox, reports, the capture
    // engine's files) is for its own user only.
    ::umask(077);

    // The capture engine reaches the web only through the gate; it must
    // exist before the engine reads its command line.
    CaptureGate gate(allowPrivateCaptures);
    int gatePort = gate.start();
    if (gatePort <= 0) {
        std::cerr << "brevant-report-service: cannot start the capture gate\n";
        return 1;
    }
    std::string flags
        = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
    flags += " --proxy-server=socks5://127.0.0.1:" + std::to_string(gatePort)
        + " --proxy-bypass-list=<-loopback> --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);

    // The service has no windows: pages are loaded and printed off screen.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    if (!std::getenv("QT_LOGGING_RULES"))
        setenv("QT_LOGGING_RULES", "qt.webenginecontext=false", 1);
    QApplication app(argc, argv);

    try {
        fs::path dataDir = data.empty() ? defaultDataDir() : fs::path(data);
        fs::create_directories(dataDir);
        fs::permissions(dataDir, fs::perms::owner_all);
        if (db.empty())
            db = (dataDir / "brevant.db").string();
        mail.outboxDir = outbox.empty() ? (dataDir / "outbox").string() : outbox;

        Store store(db);
        Mailer mailer(mail);
        ReportPdfComposer composer;
        options.reportsDir = (dataDir / "reports").string();
        options.allowPrivateCaptures = allowPrivateCaptures;
        options.resolver = resolveHost;
        protectFolders({ dataDir, mail.outboxDir, options.reportsDir });
        ReportService service(store, mailer, &composer, options);
        CaptureSettings capture;
        capture.timeoutMs = captureTimeout * 1000;
        capture.allowPrivate = allowPrivateCaptures;
        WebCaptureEngine engine(capture);
        CaptureScheduler worker(store, engine, SchedulerSettings { capture.parallel });
        service.onPageQueued = [&worker] { worker.wake(); };

        // Each connection is a descriptor: let the connection limit, not the
        // default of 1024 open files, be what bounds them.
        if (rlimit files {}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = std::min<rlim_t>(files.rlim_max, 65536);
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        HttpFront http(service, drawLogos(), front);
        // The maker's help site, so that the tool's Help tab works offline.
        for (auto [path, document] : { std::pair { kSearchManualPath, SearchManualPdf() },
                 std::pair { kArticleListPath, ArticleListPage() } })
            http.addDocument(path, document.contentType, document.body);
        int bound = http.bind(host, port);
        if (bound <= 0) {
            std::cerr << "brevant-report-service: cannot listen on " << listen << "\n";
            return 1;
        }

        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
            std::signal(SIGINT, onSignal);
            std::signal(SIGTERM, onSignal);
        }
        QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

        if (!http.start()) {
            std::cerr << "brevant-report-service: cannot serve on " << listen << "\n";
            return 1;
        }
        worker.start();
        std::cout << "brevant-report-service listening on http://" << host << ":" << bound << std::endl;
        std::cout << "download addresses start with " << http.publicUrl() << std::endl;
        std::cout << "database " << db << ", outbox " << mail.outboxDir << std::endl;
        int rc = app.exec();
        http.stop();
        std::cout << "capture gate: " << gate.connectionsPassed() << " connection(s) passed, "
                  << gate.connectionsRefused() << " refused" << std::endl;
        return rc;
    } catch (const std::exception& e) {
        std::cerr << "brevant-report-service: " << e.what() << std::endl;
        return 1;
    }
}
