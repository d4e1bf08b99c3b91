#include "ClientSide.h"
#include "ServiceProcess.h"
#include "server/auth/Credentials.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <set>
#include <thread>

using namespace brevant;
using namespace brevant::server;
using namespace brevant::server::clientside;
namespace fs = std::filesystem;

namespace {

// One service for the whole suite: starting WebEngine costs seconds.
class EndToEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        pages = new httplib::Server();
        pages->Get("/patent.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>Drill bit</title></head><body style='background:#eef'>"
                            "<h1>US 1234567 B2: Drill bit with cooling channels</h1><p>Abstract text.</p>"
                            "</body></html>",
                "text/html");
        });
        // A page that asks for a click before it finishes loading.
        pages->Get("/alert.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body><script>alert('hi'); confirm('sure?'); prompt('name');</script>"
                            "<h1>After the dialogs</h1></body></html>",
                "text/html");
        });
        pagesPort = pages->bind_to_any_port("127.0.0.1");
        pagesThread = new std::thread([] { pages->listen_after_bind(); });
        try {
            // Two hundred clients at once from one address: no per-address limits.
            service = new ServiceProcess({ "--connections-per-address", "0", "--requests-per-second", "0",
                "--login-free-failures", "1000", "--queue-per-account", "1000" });
        } catch (const std::exception& e) {
            startError = e.what();
        }
    }

    // A service that did not start fails every test (a throw in the suite
    // set-up would only skip them).
    void SetUp() override { ASSERT_NE(service, nullptr) << startError; }
    static void TearDownTestSuite()
    {
        pages->stop();
        if (pagesThread)
            pagesThread->join();
        delete pagesThread;
        delete pages;
        delete service;
    }

    static TKLEVRequest signedUp(const std::string& user)
    {
        TKLEVRequest r;
        r.statuscd = code::Register;
        r.userprofile = TUserProfile { "", "Ann", "Lee", user, "secret", 1 };
        auto a = service->exchange(r);
        EXPECT_EQ(a.statuscd, code::Registered) << a.messagetext;
        // The exchange copies the account back into the request.
        r.userprofile.guid = a.guid;
        return r;
    }

    static TKLEVResponse addPage(
        TKLEVRequest r, const std::string& report, const std::string& url, const std::string& imageGuid)
    {
        r.statuscd = code::AddPage;
        r.reportname = report;
        r.addpageurl = urlEncode(url); // stored escaped, escaped again on the wire
        r.imageguid = imageGuid;
        r.requestwebsiteid = 0;
        r.patentno = "1234567";
        r.patenttitle = "Drill bit";
        return service->exchange(r);
    }

    // Refreshes until the page has left the queue (the capture time-out bounds it).
    static int captureStatus(TKLEVRequest r, const std::string& imageGuid)
    {
        r.statuscd = code::Refresh;
        for (int i = 0; i < 240; ++i) {
            for (const auto& p : service->exchange(r).pendingimages)
                if (p.imageguid == imageGuid && p.status != 0)
                    return p.status;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return 0;
    }

    static inline std::string startError;
    static ServiceProcess* service;
    static httplib::Server* pages;
    static int pagesPort;
    static std::thread* pagesThread;
};

ServiceProcess* EndToEnd::service = nullptr;
httplib::Server* EndToEnd::pages = nullptr;
int EndToEnd::pagesPort = 0;
std::thread* EndToEnd::pagesThread = nullptr;

TEST_F(EndToEnd, SearchAddCapturePrintAndMail)
{
    auto r = signedUp("e2e@x.org");
    ASSERT_EQ(r.userprofile.guid.size(), 38u);

    r.statuscd = code::Search;
    r.searchlist = { { "EspaceNet", 1, "drill", "", "" }, { "USPTO", 0, "drill", "cooling", "" } };
    auto s = service->exchange(r);
    ASSERT_EQ(s.statuscd, code::SearchTimes);
    ASSERT_EQ(s.searchtimes.size(), 2u);
    EXPECT_EQ(s.searchtimes[1].websiteid, 0);
    EXPECT_GT(s.searchtimes[1].averagetime, 0u);
    r.searchguid = s.searchguid;

    std::string url = "http://127.0.0.1:" + std::to_string(pagesPort) + "/patent.html";
    std::string guid = randomGuid();
    auto a = addPage(r, "Drills", url, guid);
    EXPECT_EQ(a.statuscd, code::AddPage);
    EXPECT_NE(a.messagetext.find("queued"), std::string::npos);
    ASSERT_EQ(captureStatus(r, guid), 2);

    r.statuscd = code::Refresh;
    auto lists = service->exchange(r);
    ASSERT_EQ(lists.statuscd, code::Lists);
    ASSERT_EQ(lists.viewdownloadreports.size(), 1u);
    EXPECT_EQ(lists.viewdownloadreports[0].reportname, "Drills");
    EXPECT_EQ(lists.viewdownloadreports[0].searchguid, s.searchguid);
    EXPECT_EQ(lists.viewmysearches.size(), 2u);

    r.statuscd = code::PrintReport;
    r.reportname = "Drills";
    auto p = service->exchange(r);
    ASSERT_EQ(p.statuscd, code::PrintReport) << p.messagetext;
    std::string prefix = "http://127.0.0.1:" + std::to_string(service->port());
    ASSERT_EQ(p.ReportDownloadPath.rfind(prefix, 0), 0u) << p.ReportDownloadPath;
    // The name holds a braced GUID; it is fetched as the tool fetches it.
    std::string path = p.ReportDownloadPath.substr(prefix.size());
    ASSERT_EQ(path.size(), std::string("/reports/{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}.pdf").size()) << path;
    path = "/reports/%7b" + path.substr(10, 36) + "%7d.pdf";
    auto pdf = service->get(path);
    EXPECT_EQ(pdf.status, 200);
    EXPECT_EQ(pdf.body.rfind("%PDF", 0), 0u);
    EXPECT_GT(pdf.body.size(), 2000u); // a cover and a captured page, not an empty document

    r.statuscd = code::EmailReport;
    auto m = service->exchange(r);
    EXPECT_EQ(m.statuscd, code::EmailReport);
    EXPECT_NE(m.messagetext.find("e2e@x.org"), std::string::npos) << m.messagetext;
    EXPECT_TRUE(fs::exists(service->dataDir() / "outbox"));
}

TEST_F(EndToEnd, UnreachablePageFails)
{
    auto r = signedUp("unreachable@x.org");
    std::string guid = randomGuid();
    addPage(r, "Broken", "http://127.0.0.1:1/nothing-listens-here", guid);
    EXPECT_EQ(captureStatus(r, guid), 1);
    // The report still prints, with the failed page named on its cover.
    r.statuscd = code::PrintReport;
    r.reportname = "Broken";
    EXPECT_EQ(service->exchange(r).statuscd, code::PrintReport);
}

TEST_F(EndToEnd, ScriptDialogsDoNotStallCaptures)
{
    auto r = signedUp("dialogs@x.org");
    std::string guid = randomGuid();
    addPage(r, "Dialogs", "http://127.0.0.1:" + std::to_string(pagesPort) + "/alert.html", guid);
    EXPECT_EQ(captureStatus(r, guid), 2);
}

TEST_F(EndToEnd, LoginUpdateDetailsAndSeparateAccounts)
{
    auto ann = signedUp("ann.e2e@x.org");
    auto bob = signedUp("bob.e2e@x.org");
    addPage(ann, "Ann only", "http://127.0.0.1:1/a", randomGuid());

    TKLEVRequest login;
    login.statuscd = code::Login;
    login.userprofile.username = "bob.e2e@x.org";
    login.userprofile.password = "secret";
    auto b = service->exchange(login);
    ASSERT_EQ(b.statuscd, code::LoggedIn);
    EXPECT_TRUE(b.viewdownloadreports.empty());
    EXPECT_TRUE(b.pendingimages.empty());

    ann.statuscd = code::UpdateDetails;
    ann.userprofile.firstname = "Annie";
    auto u = service->exchange(ann);
    EXPECT_EQ(u.statuscd, code::UpdateDetails);
    ASSERT_NE(u.userprofile, TUserProfile {});
    EXPECT_EQ(u.userprofile.firstname, "Annie");
    ann.statuscd = code::Refresh;
    auto lists = service->exchange(ann);
    ASSERT_EQ(lists.viewdownloadreports.size(), 1u);
    EXPECT_EQ(lists.viewdownloadreports[0].reportname, "Ann only");
}

TEST_F(EndToEnd, MalformedRequestsAreRefusedWithoutHarm)
{
    struct Case
    {
        std::string target;
        int status;
    };
    const Case cases[] = {
        { "/Action", 400 },
        { "/Action?", 400 },
        { "/Action?hello", 400 },
        { "/Action?%3Cdata%3E%3CTKLEVRequest%3E%3Cstatus%ZZ", 400 },
        { "/AddPage?%3Cdata%3E%3CTKLEVRequest%3E%3C%2FTKLEVRequest%3E%3C%2Fdata%3E", 400 },
        { "/Action?" + urlEncode("<data><TKLEVRequest><statuscd>abc</statuscd></TKLEVRequest></data>"), 400 },
        { "/Action?" + urlEncode("<data><TKLEVRequest><statuscd>0"), 400 },
        { "/nothing", 404 },
        { "/reports/../../etc/passwd", 404 },
        { "/reports/0123456789abcdef0123456789abcdef.pdf", 404 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(service->get(c.target).status, c.status) << c.target;

    // A document with an unknown code is answered with a refusal.
    TKLEVRequest unknown;
    unknown.statuscd = 77;
    auto a = service->exchange(unknown);
    EXPECT_EQ(a.statuscd, code::Failed);
    EXPECT_NE(a.messagetext.find("77"), std::string::npos);

    // A 1 MB query string is refused by the HTTP layer.
    auto big = service->get("/Action?" + std::string(1 << 20, 'A'));
    EXPECT_GE(big.status, 400);
    EXPECT_LT(big.status, 500);

    ASSERT_TRUE(service->running());
    TKLEVRequest login;
    login.statuscd = code::Login;
    login.userprofile.username = "nobody@x.org";
    login.userprofile.password = "x";
    EXPECT_EQ(service->exchange(login).statuscd, code::Refused);
}

TEST_F(EndToEnd, ServesTheLogos)
{
    for (const char* name : { "EspaceNet", "GooglePatents", "USPTO", "Wipo" }) {
        auto r = service->get(std::string("/tools/klev/assets/") + name + ".png");
        EXPECT_EQ(r.status, 200) << name;
        EXPECT_EQ(r.body.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
    }
    EXPECT_EQ(service->get("/tools/klev/assets/Other.png").status, 404);
}

TEST_F(EndToEnd, ServesTheHelpSite)
{
    auto manual = service->get("/images/stories/Patent_Search_Manual.pdf");
    EXPECT_EQ(manual.status, 200);
    EXPECT_EQ(manual.body.rfind("%PDF", 0), 0u);
    EXPECT_GT(manual.body.size(), 5000u);
    auto articles = service->get("/content/view/69/29/");
    EXPECT_EQ(articles.status, 200);
    EXPECT_NE(articles.body.find("Orvandel Articles"), std::string::npos);
    EXPECT_NE(articles.body.find("/images/stories/Patent_Search_Manual.pdf"), std::string::npos);
    // The path is matched exactly, its dot included.
    EXPECT_EQ(service->get("/images/stories/Patent_Search_ManualXpdf").status, 404);
}

TEST_F(EndToEnd, ConcurrentClientsLoseNoWrite)
{
    auto r = signedUp("busy@x.org");
    constexpr int kClients = 200;
    std::vector<std::string> guids(kClients);
    for (auto& g : guids)
        g = randomGuid();
    std::atomic<int> answered { 0 };
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            TKLEVRequest q = r;
            q.statuscd = code::AddPage;
            q.reportname = "Report " + std::to_string(i % 7);
            q.addpageurl = urlEncode("http://127.0.0.1:1/p" + std::to_string(i));
            q.imageguid = guids[i];
            q.requestwebsiteid = i % 5;
            std::string path = "/AddPage?" + encodeRequest(q);
            auto reply = service->get(path);
            if (reply.status == 200 && readAnswer(reply.body).statuscd == code::AddPage)
                ++answered;
            else
                ADD_FAILURE() << "client " << i << " got HTTP " << reply.status << " " << reply.body.size();
        });
    }
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(answered.load(), kClients);

    r.statuscd = code::Refresh;
    auto lists = service->exchange(r);
    std::set<std::string> seen;
    for (const auto& p : lists.pendingimages)
        seen.insert(p.imageguid);
    EXPECT_EQ(seen, std::set<std::string>(guids.begin(), guids.end()));
    EXPECT_EQ(lists.viewdownloadreports.size(), 7u);
}

} // namespace
