// first_search_timing: how long a search of all five databases takes to get
// its result browsers going, the first time in a process (the browser engine
// and the five pages start) and again. One run of the program gives one first
// search; run it a few times for a spread (tools/first-search-timing.sh).
//
// The window is real, with real browsers; a local report service answers the
// search with search times, and the stand-ins of the databases serve the
// pages, all on loopback addresses. Printed per search:
//   click to request   Perform Search pressed to the search arriving at the
//                      report service (clearing the cache, preparing browsers)
//   answer to browsers the answer leaving the report service to all five
//                      navigations started (reading the answer included)
// and the start-up of the window (create and show) for comparison. With
// --hold SECONDS it stays that long after the second search, its five result
// pages loaded, so that tools/tree-pss.py can measure it. --five-addresses
// serves each database from a loopback address of its own (127.0.0.2 to
// 127.0.0.6), as the real databases are five sites; --current searches in the
// current database profile.

#include "FormTestSupport.h"
#include "LocalDatabases.h"
#include "LocalServer.h"
#include "PackAnswer.h"
#include "platform/browser/WebBrowser.h"
#include "search/Databases.h"
#include "ui/KLEVForm.h"
#include "ui/widgets/BrowserHost.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using brevant::Website;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

bool hasOption(int argc, char** argv, const char* option)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == option)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // The stand-ins listen before the configuration is first read: on one
    // address, or each database on its own.
    const bool five = hasOption(argc, argv, "--five-addresses");
    std::vector<std::unique_ptr<httplib::Server>> databases;
    brevant::localdb::DatabaseBases bases;
    for (std::size_t i = 0; i < (five ? bases.size() : 1); ++i) {
        const std::string host = "127.0.0." + std::to_string(2 + i);
        auto server = std::make_unique<httplib::Server>();
        const int port = server->bind_to_any_port(host);
        bases[i] = "http://" + host + ":" + std::to_string(port);
        brevant::localdb::addRoutes(*server, bases[i]);
        databases.push_back(std::move(server));
    }
    if (!five)
        bases.fill(bases[0]);
    std::vector<std::thread> databaseThreads;
    for (auto& server : databases)
        databaseThreads.emplace_back([s = server.get()] { s->listen_after_bind(); });
    for (const std::string& setting : brevant::localdb::environmentFor(bases)) {
        const auto eq = setting.find('=');
        ::setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
    }
    ::setenv("BREVANT_DATABASES", hasOption(argc, argv, "--current") ? "current" : "classic", 1);
    ::setenv("BREVANT_WEB_URL", "http://127.0.0.1:9", 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::atomic<Clock::time_point> requestArrived, answerSent;
    brevant::test::LocalServer report;
    report.server().Get("/Action", [&](const httplib::Request&, httplib::Response& res) {
        requestArrived = Clock::now();
        std::string times;
        for (Website w : { Website::USPTO, Website::EspaceNet, Website::Wipo, Website::GooglePatents,
                 Website::USPTOApplications })
            times += "<searchtimes><websitename>" + std::string(brevant::database(w).name)
                + "</websitename><websiteid>" + std::to_string(brevant::websiteId(w))
                + "</websiteid><averagetime>3</averagetime></searchtimes>";
        res.set_content(brevant::test::PackAnswer("<klevresponse>" + times
                            + "<statuscd>9</statuscd><message>ok</message>"
                              "<searchguid>{S}</searchguid></klevresponse>"),
            "application/octet-stream");
        answerSent = Clock::now();
    });
    report.start();

    const auto startUp = Clock::now();
    auto form = std::make_unique<TPluginTestForm>(nullptr, nullptr);
    TestAccess::Exchange(*form).setServer("127.0.0.1", report.port());
    form->resize(984, 840);
    form->show();
    const auto shown = Clock::now();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return 1;
    std::printf("window start-up (create and show): %.1f ms\n", msBetween(startUp, shown));
    QTest::qWait(500); // idle, as a user would be before the first search

    form->ui.btnSelectAll->click();
    form->ui.edtTitle->setText("motor and axial");
    for (const char* round : { "first search", "second search" }) {
        const auto clicked = Clock::now();
        form->ui.btnPerformSearch->click();
        const auto started = Clock::now();
        std::printf("%s: click to request %.1f ms, answer to browsers %.1f ms\n", round,
            msBetween(clicked, requestArrived.load()), msBetween(answerSent.load(), started));
        QTest::qWait(1500);
    }
    int loaded = 0;
    for (Website w : { Website::USPTO, Website::EspaceNet, Website::Wipo, Website::GooglePatents,
             Website::USPTOApplications })
        loaded += TestAccess::Slot(*form, w).wb->browser()->hasDocument() ? 1 : 0;
    std::printf("result pages loaded: %d, process %d\n", loaded, int(::getpid()));
    std::fflush(stdout);
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--hold")
            QTest::qWait(std::atoi(argv[i + 1]) * 1000);
    form.reset();
    report.stop();
    for (auto& server : databases)
        server->stop();
    for (std::thread& t : databaseThreads)
        t.join();
    return 0;
}
