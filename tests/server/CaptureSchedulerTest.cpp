// The capture scheduler against a real store, with an engine the test
// finishes by hand: how many captures run at once, in which order accounts
// are served, what is recorded, and an engine that misbehaves.

#include "server/capture/CaptureScheduler.h"
#include "CaptureStoreTest.h"

#include <QCoreApplication>
#include <ctime>
#include <gtest/gtest.h>

using namespace brevant::server;

namespace {

// Builds one QCoreApplication per process on first call and returns it on every later call; argc
// and argv are static because Qt keeps referring to them for as long as the application object
// lives.
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "test_server_capture_scheduler";
    static char* argv[] = { name, nullptr };
    static QCoreApplication a(argc, argv);
    return a;
}

// Keeps each job together with its completion callback and never calls that callback itself, so
// the test decides when and how each capture ends; calls grows by one for every capture the
// scheduler starts.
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

class CaptureSchedulerTest : public CaptureStoreTest
{
protected:
    void SetUp() override
    {
        // Makes sure the application object exists before any test runs the event loop through
        // until().
        app();
        CaptureStoreTest::SetUp();
    }

    // A successful result that always reports a load of 1500 ms, which the first test's average
    // load check counts on.
    static CaptureResult done(const std::string& png)
    {
        CaptureResult r;
        r.ok = true;
        r.data = png;
        r.loadMs = 1500;
        return r;
    }

    FakeEngine engine;
};

TEST_F(CaptureSchedulerTest, RunsAFewAtOnceServingAccountsInTurnAndRecordsEachOutcome)
{
    const int64_t ann = account("ann@x.org"), bob = account("bob@x.org");
    for (int i = 0; i < 3; ++i)
        addPage(ann, "http://a/" + std::to_string(i));
    addPage(bob, "http://b/0");

    // With 2 as the first setting, two captures run together and the other pages wait until one of
    // them finishes.
    CaptureScheduler scheduler(*store, engine, SchedulerSettings { 2, 60000, 30, "" });
    scheduler.start();
    // The scheduler starts captures from the event loop, so the test polls it instead of checking
    // straight after start().
    ASSERT_TRUE(until([&] { return engine.calls.size() == 2; }));
    // Bob's only page is not kept waiting behind Ann's three.
    EXPECT_EQ(engine.calls[0].job.accountId, ann);
    EXPECT_EQ(engine.calls[1].job.accountId, bob);
    EXPECT_EQ(scheduler.running(), 2);

    // A finished capture frees its place for the next page at once.
    engine.calls[1].done(done("PNG-B0"));
    // Finishing Bob's capture starts a third call, and since Bob has nothing left it goes to
    // another of Ann's pages.
    ASSERT_TRUE(until([&] { return engine.calls.size() == 3; }));
    EXPECT_EQ(engine.calls[2].job.accountId, ann);
    EXPECT_NE(engine.calls[2].job.pageId, engine.calls[0].job.pageId);
    // Ann's first page fails with a load time of 700 ms; the fourth call, Ann's last page,
    // follows.
    engine.calls[0].done(CaptureResult::failed("The page could not be loaded.", 700));
    ASSERT_TRUE(until([&] { return engine.calls.size() == 4; }));
    engine.calls[2].done(done("PNG-A"));
    engine.calls[3].done(done("PNG-A"));
    // Once nothing runs, the call count must still be 4, which shows that no page was captured
    // twice.
    ASSERT_TRUE(until([&] { return scheduler.running() == 0; }));
    EXPECT_EQ(engine.calls.size(), 4u);

    auto b0 = page(bob, "http://b/0");
    EXPECT_EQ(b0.status, 2);
    EXPECT_EQ(store->captureOf(b0.id), "PNG-B0");
    // Ann's first page is looked up by the URL the engine was given, so the test does not rely on
    // which of her pages went first.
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
    CaptureScheduler scheduler(*store, engine, SchedulerSettings { 1, 60000, 30, "" });
    scheduler.start();
    ASSERT_TRUE(until([&] { return engine.calls.size() == 1; }));
    // The same callback is called twice: the failure is kept, the late success writes no capture,
    // and the running count drops once, to 0 and not below.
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
        CaptureScheduler scheduler(*store, engine, SchedulerSettings { 1, 60000, 30, "" });
        scheduler.start();
        ASSERT_TRUE(until([&] { return engine.calls.size() == 1; }));
    }
    // The callback outlives the scheduler; calling it now leaves the page at status 0, so nothing
    // is written to the store.
    engine.calls[0].done(done("PNG"));
    EXPECT_EQ(page(ann, "http://a/0").status, 0);
}

} // namespace

namespace {

// A failure flagged as the page's process ending; the scheduler tries such a page once more before
// failing it.
CaptureResult processEnded()
{
    CaptureResult r = CaptureResult::failed("The page's process was killed while the page was captured.");
    r.pageProcessEnded = true;
    return r;
}

TEST_F(CaptureSchedulerTest, APageWhoseProcessEndedIsTriedOnceMore)
{
    const int64_t ann = account("ann@x.org");
    for (const char* url : { "http://a/once", "http://a/twice", "http://a/plain" })
        addPage(ann, url);
    CaptureScheduler scheduler(*store, engine, SchedulerSettings { 1, 60000, 30, "" });
    scheduler.start();
    // Ends the most recent call and waits until the scheduler either starts another capture or has
    // nothing running; it returns false only when neither happens within until()'s 2000 ms.
    auto finish = [&](CaptureResult r) {
        const size_t before = engine.calls.size();
        engine.calls.back().done(std::move(r));
        return until([&] { return engine.calls.size() > before || scheduler.running() == 0; });
    };
    ASSERT_TRUE(until([&] { return engine.calls.size() == 1; }));
    ASSERT_EQ(engine.calls[0].job.url, "http://a/once");
    // The first try's process ends: the same page again, then it succeeds.
    ASSERT_TRUE(finish(processEnded()));
    ASSERT_EQ(engine.calls.size(), 2u);
    EXPECT_EQ(engine.calls[1].job.pageId, engine.calls[0].job.pageId);
    // Between the two tries the page stays at status 0.
    EXPECT_EQ(page(ann, "http://a/once").status, 0);
    ASSERT_TRUE(finish(done("PNG")));
    EXPECT_EQ(page(ann, "http://a/once").status, 2);

    // Twice: failed, with the reason.
    ASSERT_EQ(engine.calls.back().job.url, "http://a/twice");
    ASSERT_TRUE(finish(processEnded()));
    ASSERT_EQ(engine.calls.back().job.url, "http://a/twice");
    ASSERT_TRUE(finish(processEnded()));
    EXPECT_EQ(page(ann, "http://a/twice").status, 1);
    EXPECT_EQ(
        page(ann, "http://a/twice").error, "The page's process was killed while the page was captured.");

    // Any other failure is final at once.
    ASSERT_EQ(engine.calls.back().job.url, "http://a/plain");
    ASSERT_TRUE(finish(CaptureResult::failed("The page could not be loaded.")));
    EXPECT_EQ(page(ann, "http://a/plain").status, 1);
    // Five calls in all: two for once, two for twice and one for plain.
    EXPECT_EQ(engine.calls.size(), 5u);
}

TEST_F(CaptureSchedulerTest, KeepsTheLeaseOfAPageWhileTheEngineWorks)
{
    const int64_t ann = account("ann@x.org");
    addPage(ann, "http://a/0");
    // A lease of 3 s under the name worker-1, so a wait of 4.5 s spans more than one lease.
    CaptureScheduler scheduler(*store, engine, SchedulerSettings { 1, 60000, 3, "worker-1" });
    scheduler.start();
    ASSERT_TRUE(until([&] { return engine.calls.size() == 1; }));
    // Well past the first lease of 3 s: renewed, so another worker (a
    // second process on the same database) does not get the page.
    until([] { return false; }, 4500);
    // A claim by a second worker, made at the current time with a 30 s lease, finds no page it can
    // take.
    EXPECT_FALSE(store->claim("worker-2", static_cast<int64_t>(std::time(nullptr)), 30));
    engine.calls[0].done(done("PNG"));
    EXPECT_EQ(page(ann, "http://a/0").status, 2);
    EXPECT_EQ(store->captureOf(page(ann, "http://a/0").id), "PNG");
}

} // namespace
