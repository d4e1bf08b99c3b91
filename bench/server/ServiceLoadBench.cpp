// Load run of the report service on loopback: many clients at once, each
// sending refresh requests the way the tool does (one connection per request,
// the whole document in the query string). Reports requests per second and
// latency percentiles as counters.

#include "server/auth/Credentials.h"
#include "server/http/HttpFront.h"
#include "server/mail/Mailer.h"
#include "server/protocol/AnswerWriter.h"
#include "server/protocol/Messages.h"
#include "server/service/ReportService.h"
#include "server/storage/Store.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <httplib.h>
#include <mutex>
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

void BM_ConcurrentRefresh(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    const int perClient = static_cast<int>(state.range(1));
    fs::path dir = fs::temp_directory_path() / ("brevant-load-" + randomToken());
    fs::create_directories(dir);
    {
        Store store((dir / "db.sqlite").string());
        MailSettings mail;
        mail.outboxDir = (dir / "outbox").string();
        Mailer mailer(mail);
        ServiceOptions options;
        options.reportsDir = (dir / "reports").string();
        options.allowPrivateCaptures = true; // nothing captures here; the pages only fill the lists
        ReportService service(store, mailer, nullptr, options);
        // Every client comes from one address here: no per-address limits.
        FrontOptions unlimited;
        unlimited.connectionsPerAddress = 0;
        unlimited.requestsPerSecond = 0;
        HttpFront front(service, {}, unlimited);
        int port = front.bind("127.0.0.1", 0);
        front.start();

        // One account with a few reports, searches and pending pages, so
        // that each answer carries real lists.
        TKLEVRequest reg;
        reg.statuscd = code::Register;
        reg.userprofile = TUserProfile { "", "Load", "Test", "load@x.org", "secret", 0 };
        auto answer = service.handle(reg, {});
        std::string guid = answer.guid;
        for (int i = 0; i < 10; ++i) {
            TKLEVRequest add = reg;
            add.userprofile.guid = guid;
            add.statuscd = code::AddPage;
            add.reportname = "Report " + std::to_string(i % 3);
            add.addpageurl = "http://127.0.0.1:1/page" + std::to_string(i);
            add.imageguid = randomGuid();
            add.requestwebsiteid = i % 5;
            service.handle(add, {});
        }
        std::string target = "/Action?"
            + escapeAll("<data PropFormat=\"node\"><TKLEVRequest><statuscd>21</statuscd><requestwebsiteid>0"
                        "</requestwebsiteid><userprofile><guid>"
                + guid
                + "</guid><username>load@x.org</username><password>secret</password><notifyme>0</notifyme>"
                  "</userprofile></TKLEVRequest></data>");

        for (auto _ : state) {
            std::vector<double> latencies;
            std::mutex m;
            std::atomic<int> failures { 0 };
            auto start = std::chrono::steady_clock::now();
            std::vector<std::thread> threads;
            for (int c = 0; c < clients; ++c) {
                threads.emplace_back([&] {
                    std::vector<double> mine;
                    for (int i = 0; i < perClient; ++i) {
                        auto t0 = std::chrono::steady_clock::now();
                        httplib::Client cli("127.0.0.1", port);
                        cli.set_url_encode(false);
                        cli.set_keep_alive(false);
                        auto res = cli.Get(target);
                        auto t1 = std::chrono::steady_clock::now();
                        if (!res || res->status != 200 || res->body.size() < 50)
                            ++failures;
                        mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                    }
                    std::lock_guard lock(m);
                    latencies.insert(latencies.end(), mine.begin(), mine.end());
                });
            }
            for (auto& t : threads)
                t.join();
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime(seconds);
            std::sort(latencies.begin(), latencies.end());
            auto pct = [&](double p) { return latencies[static_cast<size_t>(p * (latencies.size() - 1))]; };
            state.counters["requests_per_s"] = static_cast<double>(latencies.size()) / seconds;
            state.counters["p50_ms"] = pct(0.50);
            state.counters["p99_ms"] = pct(0.99);
            state.counters["max_ms"] = latencies.back();
            state.counters["failures"] = failures.load();
        }
        front.stop();
    }
    fs::remove_all(dir);
}

} // namespace

BENCHMARK(BM_ConcurrentRefresh)
    ->Args({ 50, 100 })
    ->Args({ 200, 25 })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
