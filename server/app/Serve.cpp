#include "server/app/Serve.h"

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
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace brevant::server {

namespace {

int signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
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

int serve(Configuration c, int argc, char** argv)
{
    std::string host;
    int port = 0;
    if (!c.listenHostPort(host, port)) {
        std::cerr << "brevant-report-service: --listen needs ADDR:PORT\n";
        return 2;
    }
    if (::geteuid() == 0) {
        if (!c.allowRoot) {
            std::cerr
                << "brevant-report-service: refusing to run as root: as root the capture engine runs "
                   "without its sandbox, so a hostile page would run with root's rights. Start it as an "
                   "ordinary user, or give --allow-root to run it as root anyway.\n";
            return 2;
        }
        std::cout
            << "brevant-report-service: running as root (--allow-root): the capture engine runs without "
               "its sandbox"
            << std::endl;
    }
    auto& listen = c.listen;
    auto& db = c.db;
    auto& mail = c.mail;
    auto& options = c.options;
    const bool allowPrivateCaptures = c.allowPrivateCaptures;
    const auto& data = c.data;
    const auto& outbox = c.outbox;
    const int captureTimeout = c.captureTimeout;
    const auto& front = c.front;

    // Everything the service writes (database, outbox, reports, the capture
    // engine's files) is for its own user only.
    ::umask(077);

    // The capture engine reaches the web only through the gate; it must
    // exist before the engine reads its command line. An instance that
    // leaves captures to the workers has neither.
    const bool captures = c.captureWorker || !c.noCaptures;
    std::optional<CaptureGate> gate;
    if (captures) {
        gate.emplace(allowPrivateCaptures);
        int gatePort = gate->start();
        if (gatePort <= 0) {
            std::cerr << "brevant-report-service: cannot start the capture gate\n";
            return 1;
        }
        std::string flags
            = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
        flags += " --proxy-server=socks5://127.0.0.1:" + std::to_string(gatePort)
            + " --proxy-bypass-list=<-loopback> --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    }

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

        auto storeOwner = openStore(db);
        Store& store = *storeOwner;
        const std::string shownDb = isPostgresAddress(db) ? "PostgreSQL" : db;

        CaptureSettings capture;
        capture.timeoutMs = captureTimeout * 1000;
        capture.allowPrivate = allowPrivateCaptures;
        SchedulerSettings scheduling { capture.parallel };
        scheduling.leaseSeconds = c.captureLease;
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
            std::signal(SIGINT, onSignal);
            std::signal(SIGTERM, onSignal);
        }
        QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

        if (c.captureWorker) {
            // Nothing but the database connects a worker to the instances:
            // it looks for waiting pages every second.
            scheduling.pollMs = 1000;
            scheduling.worker = captureWorkerName();
            WebCaptureEngine engine(capture);
            CaptureScheduler worker(store, engine, scheduling);
            worker.start();
            std::cout << "brevant-report-service capture worker " << scheduling.worker << " on " << shownDb
                      << std::endl;
            int rc = app.exec();
            std::cout << "capture gate: " << gate->connectionsPassed() << " connection(s) passed, "
                      << gate->connectionsRefused() << " refused" << std::endl;
            return rc;
        }

        Mailer mailer(mail);
        ReportPdfComposer composer;
        options.reportsDir = (dataDir / "reports").string();
        options.allowPrivateCaptures = allowPrivateCaptures;
        options.resolver = resolveHost;
        protectFolders({ dataDir, mail.outboxDir, options.reportsDir });
        ReportService service(store, mailer, &composer, options);
        std::unique_ptr<WebCaptureEngine> engine;
        std::unique_ptr<CaptureScheduler> worker;
        if (captures) {
            engine = std::make_unique<WebCaptureEngine>(capture);
            worker = std::make_unique<CaptureScheduler>(store, *engine, scheduling);
            service.onPageQueued = [w = worker.get()] { w->wake(); };
        }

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

        if (!http.start()) {
            std::cerr << "brevant-report-service: cannot serve on " << listen << "\n";
            return 1;
        }
        if (worker)
            worker->start();
        std::cout << "brevant-report-service listening on http://" << host << ":" << bound << std::endl;
        std::cout << "download addresses start with " << http.publicUrl() << std::endl;
        std::cout << "database " << shownDb << ", outbox " << mail.outboxDir
                  << (captures ? "" : ", pages captured by the capture workers") << std::endl;
        int rc = app.exec();
        http.stop();
        if (gate)
            std::cout << "capture gate: " << gate->connectionsPassed() << " connection(s) passed, "
                      << gate->connectionsRefused() << " refused" << std::endl;
        return rc;
    } catch (const std::exception& e) {
        std::cerr << "brevant-report-service: " << e.what() << std::endl;
        return 1;
    }
}

} // namespace brevant::server
