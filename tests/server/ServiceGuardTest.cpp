// The running service as an attacker and a crash would try it, on loopback
// only: captures of this machine refused in every spelling, files for the
// service's user alone, and no acknowledged write lost to kill -9.

#include "ClientSide.h"
#include "ServiceProcess.h"
#include "server/auth/Credentials.h"
#include "server/storage/SqliteStore.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace brevant;
using namespace brevant::server;
using namespace brevant::server::clientside;
namespace fs = std::filesystem;

namespace {

// A local page that counts how often anything asks for it.
class SecretPages
{
public:
    SecretPages()
    {
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
            ++hits_;
            res.set_content("<html><body><h1>Secret</h1></body></html>", "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~SecretPages()
    {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    int hits() const { return hits_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::atomic<int> hits_ { 0 };
    std::thread thread_;
};

TKLEVRequest signedUp(const ServiceProcess& service, const std::string& user)
{
    TKLEVRequest r;
    r.statuscd = code::Register;
    r.userprofile = TUserProfile { "", "Ann", "Lee", user, "secret", 1 };
    auto a = service.exchange(r);
    EXPECT_EQ(a.statuscd, code::Registered) << a.messagetext;
    r.userprofile.guid = a.guid;
    return r;
}

TKLEVRequest addRequest(
    TKLEVRequest r, const std::string& report, const std::string& url, const std::string& guid)
{
    r.statuscd = code::AddPage;
    r.reportname = report;
    r.addpageurl = urlEncode(url);
    r.imageguid = guid;
    r.requestwebsiteid = 0;
    r.patentno = "1234567";
    r.patenttitle = "Drill bit";
    return r;
}

// Refreshes until the page has left the queue.
int captureStatus(const ServiceProcess& service, TKLEVRequest r, const std::string& guid)
{
    r.statuscd = code::Refresh;
    for (int i = 0; i < 120; ++i) {
        for (const auto& p : service.exchange(r).pendingimages)
            if (p.imageguid == guid && p.status != 0)
                return p.status;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return 0;
}

TEST(ServiceGuard, CapturesOfThisMachineAreRefusedInEverySpelling)
{
    SecretPages secret;
    ServiceProcess service({}, {}, true);
    auto r = signedUp(service, "guard@x.org");
    const std::string port = std::to_string(secret.port());
    for (const std::string host : { "127.0.0.1", "2130706433", "0x7f000001", "0177.0.0.1",
             "[::ffff:127.0.0.1]", "localhost", "[::1]" }) {
        std::string url = "http://" + host + ":" + port + "/secret.html";
        auto a = service.exchange(addRequest(r, "Inside", url, randomGuid()));
        EXPECT_EQ(a.statuscd, code::Failed) << url;
        EXPECT_NE(a.messagetext.find("Only pages at public web addresses can be added"), std::string::npos)
            << a.messagetext;
    }
    r.statuscd = code::Refresh;
    auto lists = service.exchange(r);
    EXPECT_TRUE(lists.pendingimages.empty());
    EXPECT_TRUE(lists.viewdownloadreports.empty());
    EXPECT_EQ(secret.hits(), 0);
}

TEST(ServiceGuard, APageQueuedForThisMachineIsNotLoadedWhenItsTurnComes)
{
    // As if a name had led elsewhere when the page was added: the capture
    // itself applies the rule again.
    SecretPages secret;
    fs::path dir = fs::temp_directory_path() / ("brevant-guard-" + randomToken());
    fs::create_directories(dir);
    {
        SqliteStore store((dir / "brevant.db").string());
        Account a;
        a.username = "queued@x.org";
        a.firstname = "Ann";
        a.lastname = "Lee";
        a.passwordHash = hashPassword("secret");
        auto id = store.createAccount(a);
        ASSERT_TRUE(id);
        NewPage p;
        p.reportName = "Inside";
        p.siteName = "USPTO";
        p.imageGuid = "{SEEDED}";
        p.url = "http://127.0.0.1:" + std::to_string(secret.port()) + "/secret.html";
        p.date = "01/01/2027";
        ASSERT_EQ(store.addPage(*id, p, QueueLimits {}).result, PageAdd::Added);
    }
    {
        ServiceProcess service({}, dir, true);
        TKLEVRequest login;
        login.statuscd = code::Login;
        login.userprofile.username = "queued@x.org";
        login.userprofile.password = "secret";
        auto a = service.exchange(login);
        ASSERT_EQ(a.statuscd, code::LoggedIn) << a.messagetext;
        login.userprofile.guid = a.guid;
        EXPECT_EQ(captureStatus(service, login, "{SEEDED}"), 1);
    }
    EXPECT_EQ(secret.hits(), 0);
    fs::remove_all(dir);
}

// Every file the service writes is its user's alone.
TEST(ServiceGuard, FilesAreForTheServiceUserOnly)
{
    SecretPages pages;
    ServiceProcess service;
    auto r = signedUp(service, "modes@x.org");
    std::string guid = randomGuid();
    auto url = "http://127.0.0.1:" + std::to_string(pages.port()) + "/patent.html";
    ASSERT_EQ(service.exchange(addRequest(r, "Modes", url, guid)).statuscd, code::AddPage);
    ASSERT_EQ(captureStatus(service, r, guid), 2);
    r.reportname = "Modes";
    r.statuscd = code::PrintReport;
    ASSERT_EQ(service.exchange(r).statuscd, code::PrintReport);
    r.statuscd = code::EmailReport;
    ASSERT_EQ(service.exchange(r).statuscd, code::EmailReport);
    TKLEVRequest remind;
    remind.statuscd = code::Reminder;
    remind.userprofile.username = "modes@x.org";
    service.exchange(remind);

    std::set<std::string> seen;
    auto mode = [](const fs::path& p) {
        struct stat st
        {
        };
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(service.dataDir()), 0700u);
    for (const auto& e : fs::recursive_directory_iterator(service.dataDir())) {
        seen.insert(e.path().filename().extension().string());
        if (e.is_directory())
            EXPECT_EQ(mode(e.path()), 0700u) << e.path();
        else
            EXPECT_EQ(mode(e.path()), 0600u) << e.path();
    }
    // The database, its log, the outbox's mail and the printed report.
    for (const char* ext : { ".db", ".db-wal", ".eml", ".pdf" })
        EXPECT_TRUE(seen.count(ext)) << ext;
}

TEST(ServiceGuard, KillNineLosesNoAcknowledgedWrite)
{
    fs::path dir = fs::temp_directory_path() / ("brevant-kill-" + randomToken());
    fs::create_directories(dir);
    std::set<std::string> acknowledged;
    TKLEVRequest user;
    for (int cycle = 0; cycle < 3; ++cycle) {
        ServiceProcess service({ "--queue-per-account", "1000" }, dir);
        if (cycle == 0) {
            user = signedUp(service, "kill@x.org");
        } else {
            TKLEVRequest login;
            login.statuscd = code::Login;
            login.userprofile.username = "kill@x.org";
            login.userprofile.password = "secret";
            auto a = service.exchange(login);
            ASSERT_EQ(a.statuscd, code::LoggedIn);
            user.userprofile.guid = a.guid;
            // Everything acknowledged before the last kill is there.
            std::set<std::string> listed;
            for (const auto& p : a.pendingimages)
                listed.insert(p.imageguid);
            for (const auto& g : acknowledged)
                EXPECT_TRUE(listed.count(g)) << "lost " << g << " after kill " << cycle;
        }
        std::mutex m;
        std::atomic<int> acks { 0 };
        std::atomic<bool> stop { false };
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c) {
            clients.emplace_back([&, c] {
                for (int i = 0; i < 30 && !stop; ++i) {
                    std::string guid = randomGuid();
                    auto q = addRequest(
                        user, "Kill " + std::to_string(c), "http://127.0.0.1:1/p" + std::to_string(i), guid);
                    auto reply = service.get("/AddPage?" + encodeRequest(q));
                    if (reply.status != 200)
                        return;
                    if (readAnswer(reply.body).statuscd == code::AddPage) {
                        std::lock_guard lock(m);
                        acknowledged.insert(guid);
                        ++acks;
                    }
                }
            });
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (acks < 20 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        service.kill9();
        stop = true;
        for (auto& t : clients)
            t.join();
        EXPECT_GE(acks.load(), 20);
    }
    ServiceProcess last({}, dir);
    TKLEVRequest login;
    login.statuscd = code::Login;
    login.userprofile.username = "kill@x.org";
    login.userprofile.password = "secret";
    auto a = last.exchange(login);
    std::set<std::string> listed;
    for (const auto& p : a.pendingimages)
        listed.insert(p.imageguid);
    for (const auto& g : acknowledged)
        EXPECT_TRUE(listed.count(g)) << "lost " << g;
    EXPECT_GE(acknowledged.size(), 60u);
    fs::remove_all(dir);
}

} // namespace
