// Load run of the report service on loopback: many clients at once, each
// sending refresh requests the way the tool does (one connection per request,
// the whole document in the query string). Reports requests per second and
// latency percentiles as counters.

#include "ServiceOnDisk.h"
#include "server/auth/Credentials.h"
#include "server/protocol/Messages.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace brevant;
using namespace brevant::server;

namespace {

void BM_ConcurrentRefresh(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    const int perClient = static_cast<int>(state.range(1));
    ServiceOptions options;
    options.allowPrivateCaptures = true; // nothing captures here; the pages only fill the lists
    bench::ServiceOnDisk disk("brevant-load-", options);
    HttpFront front(*disk.service, {}, bench::WithoutAddressLimits());
    int port = front.bind("127.0.0.1", 0);
    front.start();

    // One account with a few reports, searches and pending pages, so that
    // each answer carries real lists.
    const TKLEVRequest account = disk.registerAccount("Load", "Test", "load@x.org");
    for (int i = 0; i < 10; ++i) {
        TKLEVRequest add = account;
        add.statuscd = code::AddPage;
        add.reportname = "Report " + std::to_string(i % 3);
        add.addpageurl = "http://127.0.0.1:1/page" + std::to_string(i);
        add.imageguid = randomGuid();
        add.requestwebsiteid = i % 5;
        disk.service->handle(add, {});
    }
    const std::string target = bench::RefreshTarget(account);

    for (auto _ : state) {
        const bench::ClientsRun run = bench::RunClients(port, target, clients, perClient, 50);
        state.SetIterationTime(run.seconds);
        state.counters["requests_per_s"] = static_cast<double>(run.latenciesMs.size()) / run.seconds;
        state.counters["p50_ms"] = run.percentileMs(0.50);
        state.counters["p99_ms"] = run.percentileMs(0.99);
        state.counters["max_ms"] = run.latenciesMs.back();
        state.counters["failures"] = run.failures;
    }
    front.stop();
}

} // namespace

BENCHMARK(BM_ConcurrentRefresh)
    ->Args({ 50, 100 })
    ->Args({ 200, 25 })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
