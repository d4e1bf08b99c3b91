// The five result tabs with real browsers when their pages misbehave or the
// engine fails: a frame that navigates after its page loaded, a page process
// killed from outside, a site that closes the connection or cannot be
// reached. The form reads pages of the local database stand-ins.

#include "FormTestSupport.h"
#include "LocalDatabases.h"
#include "LocalServer.h"
#include "platform/browser/PageGoneNotice.h"
#include "search/Databases.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <map>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Access = TestAccess;
using brevant::Website;

constexpr int kWaitMs = 60000;

const std::vector<Website> kAll = { Website::USPTO, Website::EspaceNet, Website::Wipo, Website::GooglePatents,
    Website::USPTOApplications };

// The stand-ins listen before the configuration is first read, so that the
// tool's database hosts point at them. Beside the databases' own pages they
// serve a USPTO full-text page with a frame that navigates once the page
// has loaded.
struct Databases
{
    Databases()
    {
        port = server.bind_to_any_port("127.0.0.2");
        base = "http://127.0.0.2:" + std::to_string(port);
        brevant::localdb::addRoutes(server, base);
        server.Get("/framed", [this](const httplib::Request&, httplib::Response& res) {
            httplib::Client self("127.0.0.2", port);
            auto page = self.Get(sample(Website::USPTO).path);
            std::string html = page ? page->body : std::string();
            const auto end = html.rfind("</body>");
            html.insert(end == std::string::npos ? html.size() : end,
                "<iframe id=\"ad\" src=\"/ad/1\"></iframe><script>onload=function(){setTimeout(function(){"
                "document.getElementById('ad').src='/ad/2';},0);};</script>");
            res.set_content(html, "text/html");
        });
        server.Get(R"(/ad/(\d))", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.matches[1] == "2")
                lateFrameServed = true;
            res.set_content("<p>advertisement</p>", "text/html");
        });
        thread = std::thread([this] { server.listen_after_bind(); });
        for (const std::string& setting : brevant::localdb::environmentFor(base)) {
            const auto eq = setting.find('=');
            ::setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
        }
        // The maker's site: nothing listens there.
        ::setenv("BREVANT_WEB_URL", "http://127.0.0.9:9", 1);
    }
    ~Databases()
    {
        server.stop();
        thread.join();
    }
    static brevant::localdb::SamplePage sample(Website w)
    {
        for (const auto& page : brevant::localdb::samplePages())
            if (page.websiteId == brevant::websiteId(w))
                return page;
        return {};
    }
    QUrl url(const std::string& path) const { return QUrl(QString::fromStdString(base + path)); }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string base;
    std::atomic<bool> lateFrameServed { false };
};
Databases& databases()
{
    static Databases instance;
    return instance;
}
[[maybe_unused]] const bool configured = (databases(), true);

// Accepts connections on 127.0.0.1 and closes each at once, answering nothing.
class ClosingServer
{
public:
    ClosingServer()
        : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 16);
        thread_ = std::thread([this] {
            for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0;)
                ::close(client);
        });
    }
    ~ClosingServer()
    {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
    std::thread thread_;
};

class ResultViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = std::make_unique<TPluginTestForm>(nullptr, nullptr);
        form->resize(984, 840);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->ui.pgcResults->show();
        for (Website w : kAll)
            form->ui.pgcResults->setTabVisible(form->ui.pgcResults->indexOf(slot(w).tb), true);
    }
    void TearDown() override { form.reset(); }

    DatabaseSlot& slot(Website w) { return Access::Slot(*form, w); }
    brevant::WebBrowser* browser(Website w) { return slot(w).wb->browser(); }
    QWebEngineView* view(Website w) { return slot(w).wb->findChild<QWebEngineView*>(); }
    brevant::PageGoneNotice* notice(Website w) { return slot(w).wb->findChild<brevant::PageGoneNotice*>(); }

    // Loads the database's sample full-text page and waits until it is read.
    bool LoadSample(Website w)
    {
        slot(w).FPatNo.clear();
        browser(w)->navigate(databases().url(Databases::sample(w).path));
        return QTest::qWaitFor([&] { return slot(w).FPatNo == Databases::sample(w).number; }, kWaitMs);
    }
    // Add Page, Go Back, Refresh, Find, enabled or not.
    std::vector<bool> Buttons(Website w)
    {
        DatabaseSlot& s = slot(w);
        return { s.btnAddPageToReport->isEnabled(), s.btnGoBack->isEnabled(), s.btnRefresh->isEnabled(),
            s.btnFindText->isEnabled() };
    }

    std::unique_ptr<TPluginTestForm> form;
};

TEST_F(ResultViews, AFrameNavigatingAfterLoadKeepsTheButtonsAndTheRead)
{
    const auto sample = Databases::sample(Website::USPTO);
    form->ui.pgcResults->setCurrentWidget(slot(Website::USPTO).tb);
    browser(Website::USPTO)->navigate(databases().url("/framed"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return databases().lateFrameServed.load(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return slot(Website::USPTO).FPatNo == sample.number; }, kWaitMs))
        << slot(Website::USPTO).FPatNo;
    QTest::qWait(300);
    EXPECT_EQ(slot(Website::USPTO).FPatentTitle, sample.title);
    EXPECT_EQ(Buttons(Website::USPTO), std::vector<bool>({ true, true, true, true }));
    // The report keeps the page's image link, never the frame's address.
    EXPECT_EQ(slot(Website::USPTO).FURL.find("/ad/"), std::string::npos) << slot(Website::USPTO).FURL;
}

// All five pages come from one site here, so they share one page process:
// killed, every tab says so, keeps the page's number and title, offers
// Refresh and not Add Page; Refresh brings each back and reads it again.
TEST_F(ResultViews, AKilledPageProcessIsShownInEveryTabAndRefreshBringsEachBack)
{
    std::set<qint64> processes;
    std::map<Website, std::unique_ptr<QSignalSpy>> ended;
    for (Website w : kAll) {
        ASSERT_TRUE(LoadSample(w)) << brevant::database(w).name;
        processes.insert(view(w)->page()->renderProcessPid());
        ended[w] = std::make_unique<QSignalSpy>(browser(w), &brevant::WebBrowser::pageProcessEnded);
    }
    for (qint64 pid : processes)
        ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    for (Website w : kAll) {
        const std::string name(brevant::database(w).name);
        ASSERT_TRUE(ended[w]->count() > 0 || ended[w]->wait(kWaitMs)) << name;
        ASSERT_NE(notice(w), nullptr) << name;
        EXPECT_FALSE(notice(w)->isHidden()) << name;
        EXPECT_TRUE(view(w)->isHidden()) << name;
        EXPECT_EQ(Buttons(w), std::vector<bool>({ false, true, true, false })) << name;
        EXPECT_EQ(slot(w).FPatNo, Databases::sample(w).number) << name;
    }
    form->ui.tlbrMain->setCurrentWidget(form->ui.tbPatentResults);
    form->ui.pgcResults->setCurrentWidget(slot(Website::Wipo).tb);
    QTest::qWait(200);
    if (const char* dir = std::getenv("BREVANT_SHOT_DIR"))
        form->grab().save(QString::fromLocal8Bit(dir) + "/page-process-killed.png");

    for (Website w : kAll) {
        const std::string name(brevant::database(w).name);
        slot(w).FPatNo.clear();
        slot(w).btnRefresh->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return slot(w).FPatNo == Databases::sample(w).number; }, kWaitMs))
            << name;
        EXPECT_TRUE(notice(w)->isHidden()) << name;
        EXPECT_FALSE(view(w)->isHidden()) << name;
        EXPECT_EQ(Buttons(w), std::vector<bool>({ true, true, true, true })) << name;
    }
}

struct Unreachable
{
    const char* what;
    std::function<std::string(const ClosingServer&, const brevant::test::RefusedPort&)> address;
};

const Unreachable kUnreachable[] = {
    { "ClosesTheConnection",
        [](const ClosingServer& s, const brevant::test::RefusedPort&) {
            return "http://127.0.0.1:" + std::to_string(s.port()) + "/patent/US9999999";
        } },
    { "RefusesTheConnection",
        [](const ClosingServer&, const brevant::test::RefusedPort& p) {
            return "http://127.0.0.1:" + std::to_string(p.port()) + "/patent/US9999999";
        } },
};

void PrintTo(const Unreachable& row, std::ostream* out)
{
    *out << row.what;
}

class UnreachableSite : public ResultViews, public ::testing::WithParamInterface<Unreachable>
{
};

// The engine's error page stays to say what failed; nothing is read from it
// and it cannot be added to a report.
TEST_P(UnreachableSite, ShowsTheEnginesErrorPageReadsNothingAndCannotBeAdded)
{
    ClosingServer closing;
    brevant::test::RefusedPort refused;
    ASSERT_TRUE(LoadSample(Website::USPTO));
    const std::string title = slot(Website::USPTO).FPatentTitle;
    QSignalSpy done(browser(Website::USPTO), &brevant::WebBrowser::documentComplete);
    browser(Website::USPTO)->navigate(QUrl(QString::fromStdString(GetParam().address(closing, refused))));
    ASSERT_TRUE(done.wait(kWaitMs));
    EXPECT_TRUE(browser(Website::USPTO)->showsErrorPage());
    EXPECT_EQ(slot(Website::USPTO).FPatNo, Databases::sample(Website::USPTO).number);
    EXPECT_EQ(slot(Website::USPTO).FPatentTitle, title);
    EXPECT_EQ(Buttons(Website::USPTO), std::vector<bool>({ false, true, true, true }));

    // Back on the patent, it can be added again.
    slot(Website::USPTO).btnGoBack->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return slot(Website::USPTO).btnAddPageToReport->isEnabled(); }, kWaitMs));
    EXPECT_FALSE(browser(Website::USPTO)->showsErrorPage());
}

INSTANTIATE_TEST_SUITE_P(Sites, UnreachableSite, ::testing::ValuesIn(kUnreachable),
    [](const ::testing::TestParamInfo<Unreachable>& info) { return std::string(info.param.what); });

} // namespace
