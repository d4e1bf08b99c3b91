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
// pages loaded, so that tools/tree-pss.py can measure it. With
// --five-addresses the five databases are served from five loopback
// addresses (127.0.0.2 to .6), so that the engine sees five sites as it does
// with the real databases; --current searches in the current database
// profile. Each search also prints how long it took from the
// click until all five result pages were loaded (the countdown of the wait
// panels included: a page loads once its tab is shown).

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
#include <map>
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

} // namespace

int main(int argc, char** argv)
{
    bool five = false;
    bool current = false;
    for (int i = 1; i < argc; ++i) {
        five = five || std::string(argv[i]) == "--five-addresses";
        current = current || std::string(argv[i]) == "--current";
    }
    // The stand-ins listen before the configuration is first read.
    std::vector<std::unique_ptr<httplib::Server>> databases;
    databases.push_back(std::make_unique<httplib::Server>());
    const int port = databases.front()->bind_to_any_port("127.0.0.2");
    const std::string base = "http://127.0.0.2:" + std::to_string(port);
    std::vector<std::string> settings = brevant::localdb::environmentFor(base);
    if (five) {
        const auto bases = brevant::localdb::fiveAddresses("127.0.0.2", port);
        brevant::localdb::addRoutes(*databases.front(), bases->front());
        for (std::size_t i = 1; i < bases->size(); ++i) {
            databases.push_back(std::make_unique<httplib::Server>());
            brevant::localdb::addRoutes(*databases.back(), (*bases)[i]);
            if (!databases.back()->bind_to_port("127.0.0." + std::to_string(2 + i), port)) {
                std::fprintf(stderr, "cannot listen on 127.0.0.%zu:%d\n", 2 + i, port);
                return 1;
            }
        }
        settings = brevant::localdb::environmentFor(*bases);
    } else {
        brevant::localdb::addRoutes(*databases.front(), base);
    }
    std::vector<std::thread> databaseThreads;
    for (auto& server : databases)
        databaseThreads.emplace_back([s = server.get()] { s->listen_after_bind(); });
    for (const std::string& setting : settings) {
        const auto eq = setting.find('=');
        ::setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
    }
    ::setenv("BREVANT_DATABASES", current ? "current" : "classic", 1);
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
    // Completions of each result browser, counted from the first search on
    // (the browsers are made by it).
    std::map<Website, int> completions;
    const std::vector<Website> all = { Website::USPTO, Website::EspaceNet, Website::Wipo,
        Website::GooglePatents, Website::USPTOApplications };
    for (const char* round : { "first search", "second search" }) {
        std::map<Website, int> before = completions;
        const auto clicked = Clock::now();
        form->ui.btnPerformSearch->click();
        const auto started = Clock::now();
        if (round == std::string("first search"))
            for (Website w : all)
                QObject::connect(TestAccess::Slot(*form, w).wb->browser(),
                    &brevant::WebBrowser::documentComplete, form.get(),
                    [&completions, w] { ++completions[w]; });
        std::printf("%s: click to request %.1f ms, answer to browsers %.1f ms\n", round,
            msBetween(clicked, requestArrived.load()), msBetween(answerSent.load(), started));
        const auto allLoaded = [&] {
            for (Website w : all)
                if (completions[w] <= before[w])
                    return false;
            return true;
        };
        if (QTest::qWaitFor(allLoaded, 60000))
            std::printf(
                "%s: click to five result pages loaded %.1f ms\n", round, msBetween(clicked, Clock::now()));
        else
            std::printf("%s: the five result pages did not all load within 60 s\n", round);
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
    for (std::thread& thread : databaseThreads)
        thread.join();
    return 0;
}
