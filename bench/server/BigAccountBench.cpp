// The service with a big account and a big capture store, in process and on
// loopback:
//  - refreshes of an account with 10,000 searches and 1,000 reports, from the
//    answer cache and built afresh, on SQLite and on PostgreSQL, and over
//    HTTP with several clients;
//  - a search's latency with many stored captures;
//  - an acknowledged write with the disk waited for (FULL) and without (NORMAL).

#include "PgCluster.h"
#include "ServiceOnDisk.h"
#include "server/auth/Credentials.h"
#include "server/protocol/Messages.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

using namespace brevant;
using namespace brevant::server;

namespace {

// A service over a fresh store with one account.
struct Fixture : bench::ServiceOnDisk
{
    explicit Fixture(Durability durability = Durability::Full, size_t cached = 64, bool postgres = false)
        : ServiceOnDisk("brevant-big-", options(cached), durability,
            postgres ? server::testing::PgCluster::shared().newDatabase() : std::string())
        , user(registerAccount("Big", "Account", "big@x.org"))
        , account(store->accountByName("big@x.org")->id)
    { }

    static ServiceOptions options(size_t cached)
    {
        ServiceOptions options;
        options.cachedAnswers = cached;
        options.queue = QueueLimits { 1 << 30, 1 << 30 };
        return options;
    }

    // 10,000 searches of two databases each and 1,000 reports of one page.
    void fillBigAccount() { bench::FillBigAccount(*store, account, false); }

    TKLEVRequest user;
    int64_t account = 0;
};

// On SQLite and on PostgreSQL (a throwaway cluster on a Unix socket, no
// fsync: what is compared is the queries, not the disk).
void BM_RefreshBigAccount(benchmark::State& state)
{
    const bool cached = state.range(0) != 0;
    Fixture f(Durability::Normal, cached ? 64 : 0, state.range(1) != 0);
    f.fillBigAccount();
    TKLEVRequest r = f.user;
    r.statuscd = code::Refresh;
    size_t bytes = 0;
    for (auto _ : state)
        bytes = f.service->answerBody(r, {}).size();
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    state.counters["refreshes_per_s"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RefreshBigAccount)
    ->ArgNames({ "cached", "postgres" })
    ->Args({ 1, 0 })
    ->Args({ 0, 0 })
    ->Args({ 1, 1 })
    ->Args({ 0, 1 })
    ->Unit(benchmark::kMillisecond);

// Refreshes over loopback HTTP, one connection per request as the tool makes
// them, from several clients at once.
void BM_RefreshBigAccountOverHttp(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    const int perClient = 100;
    Fixture f(Durability::Normal);
    f.fillBigAccount();
    HttpFront front(*f.service, {}, bench::WithoutAddressLimits());
    int port = front.bind("127.0.0.1", 0);
    front.start();
    const std::string target = bench::RefreshTarget(f.user);
    for (auto _ : state) {
        const bench::ClientsRun run = bench::RunClients(port, target, clients, perClient, 1000);
        state.SetIterationTime(run.seconds);
        state.counters["refreshes_per_s"] = clients * perClient / run.seconds;
        state.counters["failures"] = run.failures;
    }
    front.stop();
}
BENCHMARK(BM_RefreshBigAccountOverHttp)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A search while 1,000 pages with 133 KB captures each (133 MB) are stored.
void BM_SearchWithManyCaptures(benchmark::State& state)
{
    Fixture f(Durability::Normal);
    std::mt19937 rng(7);
    std::string png(133 * 1024, '\0');
    for (int i = 0; i < 1'000; ++i) {
        for (auto& c : png)
            c = static_cast<char>(rng());
        NewPage p;
        p.reportName = "Report " + std::to_string(i % 20);
        p.siteName = "USPTO";
        p.imageGuid = randomGuid();
        p.websiteId = i % 5;
        p.url = "https://patents.example/" + std::to_string(i);
        p.date = "12/12/2026";
        f.store->addPage(f.account, p, QueueLimits { 1 << 30, 1 << 30 });
        auto job = f.store->nextCapture();
        f.store->finishCapture(job->pageId, 2, png, "", 1000 + i);
    }
    TKLEVRequest r = f.user;
    r.statuscd = code::Search;
    r.searchlist = { { "", 0, "drill", "", "" }, { "", 1, "drill", "", "" }, { "", 2, "drill", "", "" },
        { "", 3, "drill", "", "" }, { "", 4, "drill", "", "" } };
    for (auto _ : state)
        benchmark::DoNotOptimize(f.service->handle(r, {}));
}
BENCHMARK(BM_SearchWithManyCaptures)->Unit(benchmark::kMillisecond);

// One acknowledged add (a page queued), waiting for the disk or not.
void BM_AcknowledgedAdd(benchmark::State& state)
{
    Fixture f(state.range(0) ? Durability::Full : Durability::Normal);
    TKLEVRequest r = f.user;
    r.statuscd = code::AddPage;
    r.reportname = "Durable";
    r.requestwebsiteid = 1;
    r.addpageurl = "https://patents.example/x";
    for (auto _ : state) {
        r.imageguid = randomGuid();
        if (f.service->handle(r, {}).statuscd != code::AddPage)
            state.SkipWithError("add refused");
    }
}
BENCHMARK(BM_AcknowledgedAdd)->ArgName("full")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
