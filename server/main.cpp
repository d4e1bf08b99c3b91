// brevant-report-service: the report service the tool talks to.

#include "server/assets/Logos.h"
#include "server/capture/CaptureWorker.h"
#include "server/capture/WebPdfComposer.h"
#include "server/help/HelpSite.h"
#include "server/http/HttpFront.h"
#include "server/mail/Mailer.h"
#include "server/service/ReportService.h"
#include "server/storage/Store.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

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
)";

fs::path defaultDataDir()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return fs::path(xdg) / "brevant-report-service";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local/share/brevant-report-service";
    return fs::current_path() / "brevant-report-service";
}

} // namespace

int main(int argc, char** argv)
{
    std::string listen = "127.0.0.1:8080", db, data, outbox;
    MailSettings mail;
    int captureTimeout = 60;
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
        else if (a == "--help" || a == "-h") {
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
        if (db.empty())
            db = (dataDir / "brevant.db").string();
        mail.outboxDir = outbox.empty() ? (dataDir / "outbox").string() : outbox;

        Store store(db);
        Mailer mailer(mail);
        WebPdfComposer composer;
        ServiceOptions options;
        options.reportsDir = (dataDir / "reports").string();
        ReportService service(store, mailer, &composer, options);
        CaptureWorker worker(store, captureTimeout * 1000);
        service.onPageQueued = [&worker] { worker.wake(); };

        HttpFront front(service, drawLogos());
        // The maker's help site, so that the tool's Help tab works offline.
        for (auto [path, document] : { std::pair { kSearchManualPath, SearchManualPdf() },
                 std::pair { kArticleListPath, ArticleListPage() } })
            front.addDocument(path, document.contentType, document.body);
        int bound = front.bind(host, port);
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

        front.start();
        worker.start();
        std::cout << "brevant-report-service listening on http://" << host << ":" << bound << std::endl;
        std::cout << "database " << db << ", outbox " << mail.outboxDir << std::endl;
        int rc = app.exec();
        composer.stop();
        front.stop();
        return rc;
    } catch (const std::exception& e) {
        std::cerr << "brevant-report-service: " << e.what() << std::endl;
        return 1;
    }
}
