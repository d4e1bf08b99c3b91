// The service with a big account and a big capture store, in process and on
// loopback:
//  - refreshes of an account with 10,000 searches and 1,000 reports, from the
//    answer cache and built afresh, and over HTTP with several clients;
//  - a search's latency with many stored captures;
//  - an acknowledged write with the disk waited for (FULL) and without (NORMAL).

#include "server/auth/Credentials.h"
#include "server/http/HttpFront.h"
#include "server/mail/Mailer.h"
#include "server/protocol/Messages.h"
#include "server/service/ReportService.h"
#include "server/storage/Store.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <httplib.h>
#include <memory>
#include <random>
#include <thread>

using namespace brevant;
using namespace brevant::server;
namespace fs = std::filesystem;

namespace {

std::string escapeAll(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// A service over a fresh store in a temporary folder.
struct Fixture
{
    explicit Fixture(Durability durability = Durability::Full, size_t cached = 64)
    {
        dir = fs::temp_directory_path() / ("brevant-big-" + randomToken());
        fs::create_directories(dir);
        store = std::make_unique<Store>((dir / "db.sqlite").string(), durability);
        MailSettings mail;
        mail.outboxDir = (dir / "outbox").string();
        mailer = std::make_unique<Mailer>(mail);
        ServiceOptions options;
        options.reportsDir = (dir / "reports").string();
        options.cachedAnswers = cached;
        options.queue = QueueLimits { 1 << 30, 1 << 30 };
        service = std::make_unique<ReportService>(*store, *mailer, nullptr, options);
        TKLEVRequest reg;
        reg.statuscd = code::Register;
        reg.userprofile = TUserProfile { "", "Big", "Account", "big@x.org", "secret", 0 };
        user = reg;
        user.userprofile.guid = service->handle(reg, {}).guid;
        account = store->accountByName("big@x.org")->id;
    }
    ~Fixture()
    {
        service.reset();
        mailer.reset();
        store.reset();
        fs::remove_all(dir);
    }

    // 10,000 searches of two databases each and 1,000 reports of one page.
    void fillBigAccount()
    {
        for (int i = 0; i < 10'000; ++i)
            store->createSearch(randomGuid(), account, "12/12/2026",
                { TSearchListItem {
                      "EspaceNet", 1, "drill bit " + std::to_string(i), "cooling channels", "", 0 },
                    TSearchListItem { "USPTO", 0, "drill bit " + std::to_string(i), "", "carbide", 0 } },
                1'800'000'000);
        for (int i = 0; i < 1'000; ++i) {
            NewPage p;
            p.reportName = "Report " + std::to_string(i);
            p.siteName = "USPTO";
            p.imageGuid = randomGuid();
            p.url = "https://patents.example/US" + std::to_string(1'000'000 + i);
            p.patentNo = "US" + std::to_string(1'000'000 + i);
            p.title = "Drill bit";
            p.date = "12/12/2026";
            store->addPage(account, p, QueueLimits { 1 << 30, 1 << 30 });
        }
    }

    fs::path dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<Mailer> mailer;
    std::unique_ptr<ReportService> service;
    TKLEVRequest user;
    int64_t account = 0;
};

void BM_RefreshBigAccount(benchmark::State& state)
{
    const bool cached = state.range(0) != 0;
    Fixture f(Durability::Normal, cached ? 64 : 0);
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
BENCHMARK(BM_RefreshBigAccount)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Refreshes over loopback HTTP, one connection per request as the tool makes
// them, from several clients at once.
void BM_RefreshBigAccountOverHttp(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    const int perClient = 100;
    Fixture f(Durability::Normal);
    f.fillBigAccount();
    // Every client comes from one address here: no per-address limits.
    FrontOptions unlimited;
    unlimited.connectionsPerAddress = 0;
    unlimited.requestsPerSecond = 0;
    HttpFront front(*f.service, {}, unlimited);
    int port = front.bind("127.0.0.1", 0);
    front.start();
    std::string target = "/Action?"
        + escapeAll("<data PropFormat=\"node\"><TKLEVRequest><statuscd>21</statuscd><userprofile><guid>"
            + f.user.userprofile.guid
            + "</guid><username>big@x.org</username><password>secret</password><notifyme>0</notifyme>"
              "</userprofile></TKLEVRequest></data>");
    for (auto _ : state) {
        std::atomic<int> failures { 0 };
        auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&] {
                for (int i = 0; i < perClient; ++i) {
                    httplib::Client cli("127.0.0.1", port);
                    cli.set_url_encode(false);
                    cli.set_keep_alive(false);
                    cli.set_decompress(false);
                    auto res = cli.Get(target);
                    if (!res || res->status != 200 || res->body.size() < 1000)
                        ++failures;
                }
            });
        for (auto& t : threads)
            t.join();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["refreshes_per_s"] = clients * perClient / seconds;
        state.counters["failures"] = failures.load();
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
