#include "ServiceOnDisk.h"

#include "server/auth/Credentials.h"
#include "server/protocol/Messages.h"
#include "server/storage/SqliteStore.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace brevant::bench {

namespace {

std::string EscapeAll(const std::string& s)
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

} // namespace

ServiceOnDisk::ServiceOnDisk(const std::string& folderPrefix, server::ServiceOptions options,
    server::Durability durability, const std::string& db)
    : dir(fs::temp_directory_path() / (folderPrefix + server::randomToken()))
{
    fs::create_directories(dir);
    store = server::openStore(db.empty() ? (dir / "db.sqlite").string() : db, durability);
    server::MailSettings mail;
    mail.outboxDir = (dir / "outbox").string();
    mailer = std::make_unique<server::Mailer>(mail);
    options.reportsDir = (dir / "reports").string();
    service = std::make_unique<server::ReportService>(*store, *mailer, nullptr, options);
}

ServiceOnDisk::~ServiceOnDisk()
{
    service.reset();
    mailer.reset();
    store.reset();
    fs::remove_all(dir);
}

TKLEVRequest ServiceOnDisk::registerAccount(
    const std::string& first, const std::string& last, const std::string& username)
{
    TKLEVRequest request;
    request.statuscd = server::code::Register;
    request.userprofile = TUserProfile { "", first, last, username, "secret", 0 };
    request.userprofile.guid = service->handle(request, {}).guid;
    return request;
}

void FillBigAccount(server::Store& store, int64_t account, bool withCaptures)
{
    for (int i = 0; i < 10'000; ++i)
        store.createSearch(server::randomGuid(), account, "12/12/2026",
            { TSearchListItem { "EspaceNet", 1, "drill bit " + std::to_string(i), "cooling channels", "", 0 },
                TSearchListItem { "USPTO", 0, "drill bit " + std::to_string(i), "", "carbide", 0 } },
            1'800'000'000);
    std::mt19937 rng(7);
    std::string capture(133 * 1024, '\0');
    const server::QueueLimits unbounded { 1 << 30, 1 << 30 };
    for (int i = 0; i < 1'000; ++i) {
        server::NewPage p;
        p.reportName = "Report " + std::to_string(i);
        p.siteName = "USPTO";
        p.imageGuid = server::randomGuid();
        p.websiteId = withCaptures ? i % 5 : 0;
        p.url = "https://patents.example/US" + std::to_string(1'000'000 + i);
        p.patentNo = "US" + std::to_string(1'000'000 + i);
        p.title = "Drill bit";
        p.date = "12/12/2026";
        store.addPage(account, p, unbounded);
        if (withCaptures) {
            for (auto& c : capture)
                c = static_cast<char>(rng());
            auto job = store.nextCapture();
            store.finishCapture(job->pageId, 2, capture, "", 1000 + i);
        }
    }
}

server::FrontOptions WithoutAddressLimits()
{
    server::FrontOptions options;
    options.connectionsPerAddress = 0;
    options.requestsPerSecond = 0;
    return options;
}

std::string RefreshTarget(const TKLEVRequest& account)
{
    return "/Action?"
        + EscapeAll("<data PropFormat=\"node\"><TKLEVRequest><statuscd>21</statuscd><requestwebsiteid>0"
                    "</requestwebsiteid><userprofile><guid>"
            + account.userprofile.guid + "</guid><username>" + account.userprofile.username
            + "</username><password>" + account.userprofile.password
            + "</password><notifyme>0</notifyme></userprofile></TKLEVRequest></data>");
}

double ClientsRun::percentileMs(double p) const
{
    return latenciesMs[static_cast<std::size_t>(p * static_cast<double>(latenciesMs.size() - 1))];
}

ClientsRun RunClients(int port, const std::string& target, int clients, int perClient, std::size_t minBody)
{
    ClientsRun run;
    std::mutex m;
    std::atomic<int> failures { 0 };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            std::vector<double> mine;
            for (int i = 0; i < perClient; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                httplib::Client cli("127.0.0.1", port);
                cli.set_url_encode(false);
                cli.set_keep_alive(false);
                cli.set_decompress(false);
                const auto res = cli.Get(target);
                const auto t1 = std::chrono::steady_clock::now();
                if (!res || res->status != 200 || res->body.size() < minBody)
                    ++failures;
                mine.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            }
            std::lock_guard lock(m);
            run.latenciesMs.insert(run.latenciesMs.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : threads)
        t.join();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::sort(run.latenciesMs.begin(), run.latenciesMs.end());
    run.failures = failures.load();
    return run;
}

} // namespace brevant::bench
