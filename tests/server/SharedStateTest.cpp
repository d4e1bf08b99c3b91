// What several service instances and capture workers share through one
// database, on both stores: two stores opened on the same database stand
// for two processes.

#include "ClientSide.h"
#include "PgCluster.h"
#include "server/auth/Credentials.h"
#include "server/service/ReportService.h"
#include "server/storage/Store.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace brevant;
using namespace brevant::server;
namespace fs = std::filesystem;

namespace {

enum class Backend { Sqlite, Postgres };

class NoComposer : public PdfComposer
{
public:
    bool compose(const ReportPdfInput& input, const std::string& path, std::string&) override
    {
        std::ofstream(path, std::ios::binary)
            << "%PDF-1.4 " << input.reportName << '\0' << input.pages.size();
        return true;
    }
};

// One service instance: its own store connection(s) and its own caches.
struct Instance
{
    Instance(const std::string& db, Mailer& mailer, PdfComposer& composer, const fs::path& reports)
        : store(openStore(db))
    {
        ServiceOptions o;
        o.reportsDir = reports.string();
        o.queue = QueueLimits { 1000, 1000 };
        service = std::make_unique<ReportService>(*store, mailer, &composer, o);
    }
    TKLEVResponse call(const TKLEVRequest& r)
    {
        return service->handle(r, RequestContext { "http://lb", "192.0.2.9" });
    }
    TKLEVResponse refresh(TKLEVRequest r)
    {
        r.statuscd = code::Refresh;
        return clientside::readAnswer(service->answerBody(r, RequestContext { "http://lb", "192.0.2.9" }));
    }
    std::unique_ptr<Store> store;
    std::unique_ptr<ReportService> service;
};

class SharedStateTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("brevant-shared-" + randomToken());
        fs::create_directories(dir);
        db = GetParam() == Backend::Sqlite ? (dir / "db.sqlite").string()
                                           : server::testing::PgCluster::shared().newDatabase();
        MailSettings m;
        m.outboxDir = (dir / "outbox").string();
        mailer = std::make_unique<Mailer>(m);
        a = std::make_unique<Instance>(db, *mailer, composer, dir / "reports-a");
        b = std::make_unique<Instance>(db, *mailer, composer, dir / "reports-b");
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        fs::remove_all(dir);
    }

    static TKLEVRequest addRequest(TKLEVRequest r, const std::string& report, const std::string& guid)
    {
        r.statuscd = code::AddPage;
        r.reportname = report;
        r.addpageurl = "http%3A%2F%2Fpatents.example%2F" + guid;
        r.imageguid = guid;
        r.requestwebsiteid = 1;
        return r;
    }

    fs::path dir;
    std::string db;
    std::unique_ptr<Mailer> mailer;
    NoComposer composer;
    std::unique_ptr<Instance> a, b;
};

TEST_P(SharedStateTest, OneAccountOnTwoInstancesSeesEveryChangeAtOnce)
{
    TKLEVRequest reg;
    reg.statuscd = code::Register;
    reg.userprofile = TUserProfile { "", "Ann", "Lee", "ann@x.org", "secret", 0 };
    auto onA = reg;
    onA.userprofile.guid = a->call(reg).guid;
    auto login = reg;
    login.statuscd = code::Login;
    auto onB = reg;
    onB.userprofile.guid = b->call(login).guid;
    ASSERT_FALSE(onB.userprofile.guid.empty());

    // Each instance's answer cache holds a list; a write through the other
    // instance shows in the next answer all the same.
    EXPECT_TRUE(a->refresh(onA).pendingimages.empty());
    EXPECT_TRUE(b->refresh(onB).pendingimages.empty());
    ASSERT_EQ(a->call(addRequest(onA, "R", "{P1}")).statuscd, code::AddPage);
    EXPECT_EQ(b->refresh(onB).pendingimages.size(), 1u);
    ASSERT_EQ(b->call(addRequest(onB, "R", "{P2}")).statuscd, code::AddPage);
    EXPECT_EQ(a->refresh(onA).pendingimages.size(), 2u);
    auto job = b->store->claim("w", 100, 30);
    ASSERT_TRUE(job);
    ASSERT_TRUE(b->store->complete(job->pageId, "w", "png", 10));
    auto seen = a->refresh(onA).pendingimages;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].status, 2);

    // A printed report's download link works on the other instance.
    auto print = onA;
    print.statuscd = code::PrintReport;
    print.reportname = "R";
    auto printed = a->call(print);
    ASSERT_EQ(printed.statuscd, code::PrintReport) << printed.messagetext;
    auto token = printed.ReportDownloadPath.substr(printed.ReportDownloadPath.rfind('/') + 1);
    token = token.substr(0, token.size() - 4);
    auto file = b->service->reportFile(token);
    ASSERT_TRUE(file) << token;
    EXPECT_EQ(fs::path(*file).parent_path(), dir / "reports-b");
    std::ifstream in(*file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes,
        std::string("%PDF-1.4 R\0"
                    "2",
            12));
    EXPECT_FALSE(b->service->reportFile("{00000000-0000-0000-0000-000000000000}"));
}

TEST_P(SharedStateTest, PagesAddedThroughBothInstancesAtOnceAreNeitherLostNorDoubled)
{
    TKLEVRequest reg;
    reg.statuscd = code::Register;
    reg.userprofile = TUserProfile { "", "Ann", "Lee", "ann@x.org", "secret", 0 };
    auto session = reg;
    session.userprofile.guid = a->call(reg).guid;
    // Four clients, two per instance; every page is sent twice, once through
    // each instance, as a client retrying through the load balancer would.
    constexpr int kPages = 40;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&, c] {
            Instance& through = c % 2 ? *b : *a;
            for (int i = c / 2; i < kPages; i += 2) {
                auto answer = through.call(addRequest(session, "Shared", "{PAGE-" + std::to_string(i) + "}"));
                if (answer.statuscd != code::AddPage)
                    ++failures;
            }
        });
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(failures, 0);
    auto pages = b->refresh(session).pendingimages;
    std::set<std::string> guids;
    for (const auto& p : pages)
        guids.insert(p.imageguid);
    EXPECT_EQ(pages.size(), static_cast<size_t>(kPages));
    EXPECT_EQ(guids.size(), static_cast<size_t>(kPages));
    EXPECT_EQ(a->refresh(session).viewdownloadreports.size(), 1u);
}

TEST_P(SharedStateTest, APageGoesToAnotherWorkerOnlyWhenItsLeaseHasEnded)
{
    Account acc;
    acc.username = "w@x.org";
    acc.passwordHash = "h";
    auto id = *a->store->createAccount(acc);
    NewPage p;
    p.reportName = "R";
    p.siteName = "USPTO";
    p.imageGuid = "{L1}";
    p.url = "http://patents.example/1";
    ASSERT_EQ(a->store->addPage(id, p, QueueLimits {}).result, PageAdd::Added);

    auto first = a->store->claim("worker-a", 1000, 30);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->attempt, 1);
    EXPECT_FALSE(b->store->claim("worker-b", 1010, 30));
    EXPECT_TRUE(a->store->renew(first->pageId, "worker-a", 1025, 30)); // now held to 1055
    EXPECT_FALSE(b->store->claim("worker-b", 1050, 30));
    // Worker A stops renewing (it died); after the lease B takes the page.
    auto second = b->store->claim("worker-b", 1056, 30);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pageId, first->pageId);
    EXPECT_EQ(second->attempt, 2);
    // A late result of the first worker is not stored over the second's.
    EXPECT_FALSE(a->store->renew(first->pageId, "worker-a", 1057, 30));
    EXPECT_FALSE(a->store->complete(first->pageId, "worker-a", "late", 5));
    EXPECT_TRUE(b->store->complete(second->pageId, "worker-b", "fresh", 5));
    EXPECT_FALSE(b->store->complete(second->pageId, "worker-b", "again", 5));
    EXPECT_EQ(a->store->captureOf(first->pageId), "fresh");
    EXPECT_FALSE(a->store->claim("worker-a", 5000, 30));
}

TEST_P(SharedStateTest, APageThatKeepsKillingItsWorkersIsGivenUp)
{
    Account acc;
    acc.username = "w@x.org";
    acc.passwordHash = "h";
    auto id = *a->store->createAccount(acc);
    NewPage p;
    p.reportName = "R";
    p.siteName = "USPTO";
    p.url = "http://patents.example/1";
    p.imageGuid = "{K1}";
    ASSERT_EQ(a->store->addPage(id, p, QueueLimits {}).result, PageAdd::Added);

    // A retry the worker asks for puts the page back at once; a worker that
    // dies leaves it to its lease.
    auto job = a->store->claim("w1", 0, 10);
    ASSERT_TRUE(job);
    EXPECT_TRUE(a->store->fail(job->pageId, "w1", "renderer gone", true));
    for (int attempt = 2; attempt <= kMaxCaptureAttempts; ++attempt) {
        auto again = b->store->claim("w" + std::to_string(attempt), attempt * 100, 10);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->pageId, job->pageId);
        EXPECT_EQ(again->attempt, attempt);
    }
    p.imageGuid = "{K2}";
    ASSERT_EQ(a->store->addPage(id, p, QueueLimits {}).result, PageAdd::Added);
    // The last lease ends: the page is given up, and the queue goes on.
    auto next = a->store->claim("w9", 1000, 10);
    ASSERT_TRUE(next);
    EXPECT_NE(next->pageId, job->pageId);
    auto pages = a->store->reportPages(a->store->reportByName(id, "R")->id);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].status, 1);
    EXPECT_NE(pages[0].error.find("interrupted"), std::string::npos) << pages[0].error;
    EXPECT_EQ(pages[1].status, 0);
}

TEST_P(SharedStateTest, LimitCountersAreOneCountAcrossInstances)
{
    // Four clients, two per instance, each counting a failure of one name
    // and of its own address: no count is lost to a race.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            Store& s = t % 2 ? *b->store : *a->store;
            for (int i = 0; i < 25; ++i)
                s.updateThrottleCounters({ "addr:" + std::to_string(t), "name:ann@x.org" }, [&](auto& c) {
                    ++c[0].failures;
                    ++c[1].failures;
                    c[0].lastActivity = c[1].lastActivity = 1000 + i;
                });
        });
    for (auto& t : threads)
        t.join();
    auto failures = [](Store& s, const std::string& key) {
        int n = -1;
        s.updateThrottleCounters({ key }, [&](auto& c) { n = c[0].failures; });
        return n;
    };
    EXPECT_EQ(failures(*b->store, "name:ann@x.org"), 100);
    EXPECT_EQ(failures(*a->store, "addr:3"), 25);

    // A window limit of 30 events, taken through both instances at once.
    std::atomic<int> taken { 0 };
    threads.clear();
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            Store& s = t % 2 ? *b->store : *a->store;
            for (int i = 0; i < 20; ++i)
                if (!s.takeEvents({ { "reminder:ann@x.org", 30 } }, 0, 1000 + i))
                    ++taken;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(taken, 30);
    a->store->forgetGuardState(2000, 2000);
    EXPECT_EQ(failures(*b->store, "name:ann@x.org"), 0);
    EXPECT_FALSE(b->store->takeEvents({ { "reminder:ann@x.org", 1 } }, 0, 3000));
}

INSTANTIATE_TEST_SUITE_P(Stores, SharedStateTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
    [](const ::testing::TestParamInfo<Backend>& info) {
        return info.param == Backend::Sqlite ? std::string("Sqlite") : std::string("Postgres");
    });

} // namespace
