// The capture scheduler against a real store, with an engine the test
// finishes by hand: how many captures run at once, in which order accounts
// are served, what is recorded, and an engine that misbehaves.

#include "server/capture/CaptureScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace brevant::server;
namespace fs = std::filesystem;

namespace {

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "test_server_capture_scheduler";
    static char* argv[] = { name, nullptr };
    static QCoreApplication a(argc, argv);
    return a;
}

class FakeEngine : public CaptureEngine
{
public:
    struct Call
    {
        CaptureJob job;
        Done done;
    };
    void capture(const CaptureJob& job, Done done) override { calls.push_back({ job, std::move(done) }); }
    std::vector<Call> calls;
};

class CaptureSchedulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app();
        dir = fs::temp_directory_path() / ("brevant-scheduler-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        store = std::make_unique<Store>((dir / "db.sqlite").string(), Durability::Normal);
    }
    void TearDown() override
    {
        store.reset();
        fs::remove_all(dir);
    }

    int64_t account(const std::string& name)
    {
        Account a;
        a.username = name;
        a.passwordHash = "x";
        return *store->createAccount(a);
    }

    void addPage(int64_t accountId, const std::string& url)
    {
        NewPage p;
        p.reportName = "R";
        p.siteName = "site";
        p.imageGuid = "{" + std::to_string(accountId) + url + "}";
        p.url = url;
        p.title = "T";
        p.date = "12/12/2026";
        p.now = 1'800'000'000;
        ASSERT_EQ(store->addPage(accountId, p, {}).result, PageAdd::Added);
    }

    ReportPage page(int64_t accountId, const std::string& url)
    {
        auto report = store->reportByName(accountId, "R");
        for (const auto& p : store->reportPages(report->id))
            if (p.url == url)
                return p;
        ADD_FAILURE() << "no page " << url;
        return {};
    }

    // Runs the event loop until pred holds or two seconds pass.
    template <class Pred> bool until(Pred pred)
    {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return pred();
    }

    static CaptureResult done(const std::string& png)
    {
        CaptureResult r;
        r.ok = true;
        r.data = png;
        r.loadMs = 1500;
        return r;
    }

    fs::path dir;
    std::unique_ptr<Store> store;
    FakeEngine engine;
};

TEST_F(CaptureSchedulerTest, RunsAFewAtOnceServingAccountsInTurnAndRecordsEachOutcome)
{
    const int64_t ann = account("ann@x.org"), bob = account("bob@x.org");
    for (int i = 0; i < 3; ++i)
        addPage(ann, "http://a/" + std::to_string(i));
    addPage(bob, "http://b/0");

    CaptureScheduler scheduler(*store, engine, SchedulerSettings { 2, 60000 });
    scheduler.start();
    ASSERT_TRUE(until([&] { return engine.calls.size() == 2; }));
    // Bob's only page is not kept waiting behind Ann's three.
    EXPECT_EQ(engine.calls[0].job.accountId, ann);
    EXPECT_EQ(engine.calls[1].job.accountId, bob);
    EXPECT_EQ(scheduler.running(), 2);

    // A finished capture frees its place for the next page at once.
    engine.calls[1].done(done("PNG-B0"));
    ASSERT_TRUE(until([&] { return engine.calls.size() == 3; }));
    EXPECT_EQ(engine.calls[2].job.accountId, ann);
    EXPECT_NE(engine.calls[2].job.pageId, engine.calls[0].job.pageId);
    engine.calls[0].done(CaptureResult::failed("The page could not be loaded.", 700));
    ASSERT_TRUE(until([&] { return engine.calls.size() == 4; }));
    engine.calls[2].done(done("PNG-A"));
    engine.calls[3].done(done("PNG-A"));
    ASSERT_TRUE(until([&] { return scheduler.running() == 0; }));
    EXPECT_EQ(engine.calls.size(), 4u);

    auto b0 = page(bob, "http://b/0");
    EXPECT_EQ(b0.status, 2);
    EXPECT_EQ(store->captureOf(b0.id), "PNG-B0");
    auto a0 = page(ann, engine.calls[0].job.url);
    EXPECT_EQ(a0.status, 1);
    EXPECT_EQ(a0.error, "The page could not be loaded.");
    EXPECT_EQ(store->captureOf(a0.id), "");
    EXPECT_EQ(store->averageLoadSeconds(0).value_or(0), 2u);
}

TEST_F(CaptureSchedulerTest, AnEngineThatReportsTwiceCannotOverwriteALaterOutcome)
{
    const int64_t ann = account("ann@x.org");
    addPage(ann, "http://a/0");
    CaptureScheduler scheduler(*store, engine, SchedulerSettings { 1, 60000 });
    scheduler.start();
    ASSERT_TRUE(until([&] { return engine.calls.size() == 1; }));
    auto first = engine.calls[0].done;
    first(CaptureResult::failed("The page could not be loaded."));
    first(done("LATE"));
    EXPECT_EQ(page(ann, "http://a/0").status, 1);
    EXPECT_EQ(store->captureOf(page(ann, "http://a/0").id), "");
    EXPECT_EQ(scheduler.running(), 0);
}

TEST_F(CaptureSchedulerTest, AnOutcomeAfterTheSchedulerIsGoneIsDropped)
{
    const int64_t ann = account("ann@x.org");
    addPage(ann, "http://a/0");
    {
        CaptureScheduler scheduler(*store, engine, SchedulerSettings { 1, 60000 });
        scheduler.start();
        ASSERT_TRUE(until([&] { return engine.calls.size() == 1; }));
    }
    engine.calls[0].done(done("PNG"));
    EXPECT_EQ(page(ann, "http://a/0").status, 0);
}

} // namespace
