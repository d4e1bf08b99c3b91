// A search of all five databases in the real window with real browsers,
// against a local report service and the local stand-ins of the databases:
// the countdown panels, the reveal of each tab, the pages' numbers and titles,
// Back and Find. With BREVANT_SHOT_DIR set it saves pictures of the countdown
// and of a revealed tab; it prints the memory of the whole process tree and
// how long the start of the five browsers took (figures, not checks).

#include "FormTestSupport.h"
#include "LocalDatabases.h"
#include "LocalServer.h"
#include "PackAnswer.h"
#include "search/Databases.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

using brevant::test::PackAnswer;

namespace {

using Access = TestAccess;
using brevant::Website;

constexpr int kWaitMs = 60000;

// The stand-ins listen before the configuration is first read, so that the
// tool's database hosts can point at them.
struct Databases
{
    Databases()
    {
        port = server.bind_to_any_port("127.0.0.2");
        base = "http://127.0.0.2:" + std::to_string(port);
        brevant::localdb::addRoutes(server, base);
        thread = std::thread([this] { server.listen_after_bind(); });
        for (const std::string& setting : brevant::localdb::environmentFor(base)) {
            const auto eq = setting.find('=');
            ::setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
        }
        // The maker's site: nothing listens there.
        ::setenv("BREVANT_WEB_URL", "http://127.0.0.1:9", 1);
    }
    ~Databases()
    {
        server.stop();
        thread.join();
    }
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string base;
};
Databases& databases()
{
    static Databases instance;
    return instance;
}
[[maybe_unused]] const bool configured = (databases(), true);

void saveShot(QWidget* form, const char* name)
{
    if (const char* dir = std::getenv("BREVANT_SHOT_DIR"))
        form->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
}

// Proportional set size of this process and every process below it, in KiB.
long treePssKiB()
{
    std::vector<int> pids { ::getpid() };
    for (std::size_t i = 0; i < pids.size(); ++i) {
        // Children are listed by the thread that started them.
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pids[i]);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            std::ifstream children((tasks + "/" + task + "/children").toStdString());
            for (int child; children >> child;)
                pids.push_back(child);
        }
    }
    long total = 0;
    for (int pid : pids) {
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);)
            if (line.rfind("Pss:", 0) == 0)
                total += std::atol(line.c_str() + 4);
    }
    return total;
}

class SearchEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        report.server().Get("/Action", [](const httplib::Request&, httplib::Response& res) {
            std::string times;
            int average = 0;
            // Answer order: not the check order, so the stack shows it.
            for (Website w : { Website::USPTO, Website::EspaceNet, Website::Wipo, Website::GooglePatents,
                     Website::USPTOApplications })
                times += "<searchtimes><websitename>" + std::string(brevant::database(w).name)
                    + "</websitename><websiteid>" + std::to_string(brevant::websiteId(w)) + "</websiteid>"
                    + "<averagetime>" + std::to_string(average++) + "</averagetime></searchtimes>";
            res.set_content(PackAnswer("<klevresponse>" + times
                                + "<statuscd>9</statuscd><message>ok</message>"
                                  "<searchguid>{S}</searchguid></klevresponse>"),
                "application/octet-stream");
        });
        report.start();
        form = std::make_unique<TPluginTestForm>(nullptr, nullptr);
        Access::Exchange(*form).setServer("127.0.0.1", report.port());
        form->resize(984, 840);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override
    {
        form.reset();
        report.stop();
    }
    DatabaseSlot& slot(Website w) { return Access::Slot(*form, w); }

    brevant::test::LocalServer report;
    std::unique_ptr<TPluginTestForm> form;
};

TEST_F(SearchEndToEnd, AllFiveDatabasesCountDownRevealLoadAndAreRead)
{
    // Every result browser's first page, counted as it completes.
    std::map<Website, int> completed;
    const std::vector<Website> all = { Website::USPTO, Website::EspaceNet, Website::Wipo,
        Website::GooglePatents, Website::USPTOApplications };

    form->ui.btnSelectAll->click();
    form->ui.edtTitle->setText("motor and axial");
    QElapsedTimer clock;
    clock.start();
    form->ui.btnPerformSearch->click();
    std::printf("[ figures  ] Perform Search to the five browsers started, answer included: %lld ms\n",
        static_cast<long long>(clock.elapsed()));
    for (Website w : all) {
        ASSERT_TRUE(slot(w).wb->hasBrowser());
        QObject::connect(slot(w).wb->browser(), &brevant::WebBrowser::documentComplete, form.get(),
            [&completed, w] { ++completed[w]; });
    }
    EXPECT_EQ(form->ui.tlbrMain->currentWidget(), form->ui.tbPatentResults);
    for (Website w : all)
        EXPECT_TRUE(slot(w).pnl->isVisible()) << brevant::database(w).name;
    EXPECT_EQ(slot(Website::USPTO).pnl->y(), slot(Website::USPTO).pnl->height() + 10);
    QTest::qWait(300);
    saveShot(form.get(), "search-countdown.png");

    // The waits, second by second (the tick handlers, not the clock).
    for (int second = 0; second < 9; ++second)
        for (Website w : all)
            if (slot(w).tmr->isActive())
                Access::Tick(*form, w);
    for (Website w : all)
        EXPECT_FALSE(slot(w).pnl->isVisible()) << brevant::database(w).name;
    // The longest wait, USPTO applications (average 4), ends last.
    EXPECT_EQ(form->ui.pgcResults->currentWidget(), slot(Website::USPTOApplications).tb);

    // Pages may have loaded already while the answer was read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (Website w : all)
                if (!slot(w).wb->browser()->hasDocument() || !slot(w).btnGoBack->isEnabled())
                    return false;
            return true;
        },
        kWaitMs))
        << [&] {
               std::string state;
               for (Website w : all)
                   state += std::string(brevant::database(w).name) + ": "
                       + slot(w).wb->browser()->url().toString().toStdString() + " loaded "
                       + std::to_string(slot(w).wb->browser()->hasDocument()) + " buttons "
                       + std::to_string(slot(w).btnGoBack->isEnabled()) + "\n";
               return state;
           }();
    std::printf(
        "[ figures  ] PSS of the process tree, five result pages loaded: %ld MiB\n", treePssKiB() / 1024);

    // Into a full-text page of USPTO: number, title and image link.
    form->ui.pgcResults->setCurrentWidget(slot(Website::USPTO).tb);
    const int before = completed[Website::USPTO];
    slot(Website::USPTO)
        .wb->browser()
        ->navigate(QUrl(QString::fromStdString(databases().base + "/netacgi/nph-Parser?r=1&d=PTXT&Query=x")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed[Website::USPTO] > before; }, kWaitMs));
    EXPECT_EQ(slot(Website::USPTO).FPatNo, "US7,654,321");
    EXPECT_EQ(slot(Website::USPTO).FPatentTitle, "Axial flux motor with cooled stator");
    EXPECT_EQ(slot(Website::USPTO).FURL, databases().base + "/patimg1/.piw?Docid=7654321&idkey=NONE");

    // Find, then Back to the result list.
    slot(Website::USPTO).btnFindText->click();
    auto* find = slot(Website::USPTO).wb->findChild<QLineEdit*>("findEdit");
    ASSERT_NE(find, nullptr);
    QTest::keyClicks(find, "motor");
    auto* count = slot(Website::USPTO).wb->findChild<QLabel*>("findCount");
    EXPECT_TRUE(QTest::qWaitFor([&] { return count->text() == "1 of 2"; }, kWaitMs))
        << count->text().toStdString();
    QTest::qWait(200);
    saveShot(form.get(), "search-revealed-uspto.png");
    QTest::keyClick(find, Qt::Key_Escape);

    slot(Website::USPTO).btnGoBack->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed[Website::USPTO] > before + 1; }, kWaitMs));
    // Back on the result list, whose address is the page's again.
    EXPECT_TRUE(slot(Website::USPTO).wb->browser()->url().toString().contains("r=0"));
    EXPECT_EQ(slot(Website::USPTO).FURL,
        slot(Website::USPTO).wb->browser()->url().toString(QUrl::FullyEncoded).toStdString());
}

// How long the search-times answer takes to start the five browsers, the
// first time and again.
TEST_F(SearchEndToEnd, FiveBrowsersStartWithoutWaitingForAnyPage)
{
    form->ui.edtTitle->setText("motor and axial");
    auto& times = Access::Response(*form).searchtimes;
    for (Website w : { Website::USPTO, Website::EspaceNet, Website::Wipo, Website::GooglePatents,
             Website::USPTOApplications })
        times.push_back({ std::string(brevant::database(w).name), brevant::websiteId(w), 10 });
    // Perform Search clears the browsers' cache before it sends the search,
    // which starts the browser engine.
    QElapsedTimer clear;
    clear.start();
    slot(Website::Wipo).wb->browser()->clearCacheAndHistory();
    std::printf("[ figures  ] Clearing the cache before the first search (starts the engine): %.1f ms\n",
        clear.nsecsElapsed() / 1e6);
    for (const char* round : { "first search", "second search" }) {
        QElapsedTimer clock;
        clock.start();
        Access::StartSearchTimers(*form);
        Access::NavigateSearchResults(*form);
        std::printf("[ figures  ] Search-times answer to the fifth navigation started, %s: %.1f ms\n", round,
            clock.nsecsElapsed() / 1e6);
        QTest::qWait(500);
    }
}

} // namespace
