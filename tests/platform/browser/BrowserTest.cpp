// The real browser engine against pages served by a local server: what the
// form relies on from it.

#include "LocalServer.h"
#include "RealBrowserTest.h"
#include "platform/browser/BrowserProfile.h"
#include "platform/browser/QtWebBrowser.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using brevant::test::kWaitMs;

// Serves fixed pages from a LocalServer and records what the engine asked for. Each requested path
// is logged by the pre-routing handler, and the last POST body and content type are kept for
// posted(). Handlers run on the server's threads while the tests read on the GUI thread, so every
// read and write goes through mutex_.
class LocalSite
{
public:
    LocalSite()
    {
        server_.server().Get("/a.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><title>A</title></head><body><p>First page</p>"
                            "<a href=\"/b.html\">to b</a> <a href=\"/c.html\">to c</a></body></html>",
                "text/html");
        });
        server_.server().Get("/b.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body><p>Second page</p></body></html>", "text/html");
        });
        server_.server().Get("/cached.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "max-age=3600");
            res.set_content("<html><body><p>Kept for an hour</p></body></html>", "text/html");
        });
        // Answers late, so that whatever the engine does meanwhile meets the
        // load in flight.
        server_.server().Get("/slow.html", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("<html><body><p>Late page</p></body></html>", "text/html");
        });
        server_.server().Get("/frames.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><frameset cols=\"50%,50%\"><frame src=\"/a.html\"><frame src=\"/b.html\">"
                            "</frameset></html>",
                "text/html");
        });
        // Each POST overwrites the previous body and type, so posted() gives only the latest one.
        server_.server().Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            postedBody_ = req.body;
            postedType_ = req.get_header_value("Content-Type");
            res.set_content("<html><body>posted</body></html>", "text/html");
        });
        // Returning Unhandled lets routing go on to the handlers above. Every request is counted,
        // including paths with no route, such as /c.html.
        server_.server().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(mutex_);
            requested_.push_back(req.path);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // The server starts only once every route and the logging hook are in place, so no early
        // request meets a half-built server.
        server_.start();
    }
    QUrl url(const char* path) const { return QUrl(QString::fromStdString(server_.url(path))); }
    bool wasRequested(const std::string& path) { return timesRequested(path) > 0; }
    long timesRequested(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        return std::count(requested_.begin(), requested_.end(), path);
    }
    std::pair<std::string, std::string> posted()
    {
        std::lock_guard lock(mutex_);
        return { postedBody_, postedType_ };
    }

private:
    std::mutex mutex_;
    std::vector<std::string> requested_;
    std::string postedBody_, postedType_;
    // Last, so that it stops serving before the state its handlers use goes.
    brevant::test::LocalServer server_;
};

// Each test gets a fresh LocalSite as a fixture member, with its own server, request log and port.
class RealBrowser : public brevant::test::RealBrowserTest
{
protected:
    LocalSite site;
};

TEST_F(RealBrowser, LoadedPageGivesItsTextHtmlAndLinksInOrder)
{
    // The spies are attached before the load, so signals sent during it are captured. The first
    // argument of beforeNavigate is the target URL.
    QSignalSpy before(browser.get(), &brevant::WebBrowser::beforeNavigate);
    QSignalSpy progress(browser.get(), &brevant::WebBrowser::progressChange);
    ASSERT_TRUE(Load(site.url("/a.html")));
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(before.first().first().toUrl(), site.url("/a.html"));
    EXPECT_FALSE(progress.isEmpty());
    EXPECT_TRUE(browser->hasDocument());
    EXPECT_EQ(browser->url(), site.url("/a.html"));
    EXPECT_TRUE(browser->documentText().contains("First page"));
    // The expected markup has an upper-case tag name with the attribute as served.
    EXPECT_TRUE(browser->documentHtml().contains("<A href=\"/b.html\">to b</A>"));
    EXPECT_EQ(
        browser->links(), QStringList({ site.url("/b.html").toString(), site.url("/c.html").toString() }));
}

TEST_F(RealBrowser, FrameSetDocumentHasNoLinks)
{
    ASSERT_TRUE(Load(site.url("/frames.html")));
    // The frames hold a.html and b.html, and a.html has links. An empty list therefore shows that
    // links() reads only the top document.
    EXPECT_TRUE(browser->links().isEmpty());
}

TEST_F(RealBrowser, GoBackWithoutEarlierPageDoesNothingAndWithOneReturns)
{
    EXPECT_FALSE(browser->goBack());
    ASSERT_TRUE(Load(site.url("/a.html")));
    // With one page in history there is nothing to return to, so goBack answers false and the URL
    // stays.
    EXPECT_FALSE(browser->goBack());
    EXPECT_EQ(browser->url(), site.url("/a.html"));

    ASSERT_TRUE(Load(site.url("/b.html")));
    EXPECT_EQ(browser->historyCount(), 2);
    QSignalSpy done(browser.get(), &brevant::WebBrowser::documentComplete);
    ASSERT_TRUE(browser->goBack());
    // goBack only starts the navigation, so the test waits for documentComplete before reading the
    // URL.
    ASSERT_TRUE(done.wait(kWaitMs));
    EXPECT_EQ(browser->url(), site.url("/a.html"));
}

// The engine keeps one history entry for a repeated address, but the page
// is loaded again each time.
TEST_F(RealBrowser, SamePageNavigatedTwiceLoadsTwice)
{
    ASSERT_TRUE(Load(site.url("/b.html")));
    ASSERT_TRUE(Load(site.url("/b.html")));
    EXPECT_TRUE(browser->documentText().contains("Second page"));
}

TEST_F(RealBrowser, PostNavigationSendsBodyAndHeaders)
{
    QSignalSpy done(browser.get(), &brevant::WebBrowser::documentComplete);
    // Passing a body and headers to navigate makes it send a POST. The server sees the body byte
    // for byte and the given Content-Type.
    browser->navigate(site.url("/form"), "query=solar+cell&x=1",
        { { "Content-Type", "application/x-www-form-urlencoded" } });
    ASSERT_TRUE(done.wait(kWaitMs));
    const auto [body, type] = site.posted();
    EXPECT_EQ(body, "query=solar+cell&x=1");
    EXPECT_EQ(type, "application/x-www-form-urlencoded");
    EXPECT_TRUE(browser->documentText().contains("posted"));
}

TEST_F(RealBrowser, LoadWhenShownWaitsForTheFirstShow)
{
    browser->setLoadWhenShown(true);
    browser->navigate(site.url("/b.html"));
    // Letting queued events run first shows that the deferral is not just a load that has not
    // started yet. No request may reach the server before the browser is shown.
    QApplication::processEvents();
    EXPECT_FALSE(browser->hasDocument());
    EXPECT_FALSE(site.wasRequested("/b.html"));

    QSignalSpy done(browser.get(), &brevant::WebBrowser::documentComplete);
    browser->show();
    ASSERT_TRUE(done.wait(kWaitMs));
    EXPECT_TRUE(site.wasRequested("/b.html"));
    EXPECT_TRUE(browser->documentText().contains("Second page"));
}

TEST_F(RealBrowser, ClearingHistoryReachesEveryBrowserOfTheTool)
{
    // A second, separate QtWebBrowser shows that the clear is not limited to the browser it is
    // called on.
    brevant::QtWebBrowser other;
    QSignalSpy otherDone(&other, &brevant::WebBrowser::documentComplete);
    other.navigate(site.url("/a.html"));
    ASSERT_TRUE(otherDone.wait(kWaitMs));
    other.navigate(site.url("/b.html"));
    ASSERT_TRUE(otherDone.wait(kWaitMs));
    ASSERT_TRUE(Load(site.url("/a.html")));
    ASSERT_TRUE(Load(site.url("/b.html")));

    browser->clearCacheAndHistory();
    EXPECT_FALSE(browser->goBack());
    EXPECT_FALSE(other.goBack());
    // Only history goes: the current page stays loaded.
    EXPECT_EQ(browser->url(), site.url("/b.html"));
}

TEST_F(RealBrowser, ClearedCacheFetchesThePageAgain)
{
    ASSERT_TRUE(Load(site.url("/cached.html")));
    ASSERT_TRUE(Load(site.url("/a.html")));
    ASSERT_TRUE(Load(site.url("/cached.html")));
    // The max-age=3600 header lets the third load come from the cache, so the server counts one
    // request.
    EXPECT_EQ(site.timesRequested("/cached.html"), 1) << "the page should have come from the cache";

    browser->clearCacheAndHistory();
    ASSERT_TRUE(Load(site.url("/cached.html")));
    EXPECT_EQ(site.timesRequested("/cached.html"), 2);
}

// A search clears the cache and at once starts its loads: none of them may be
// cut off by the clear, whenever their pages answer.
TEST_F(RealBrowser, LoadsStartedRightAfterAClearComplete)
{
    // Both loads are to slow.html, which answers after 1500 ms. They are therefore still in flight
    // when the clear that was started just before them would act.
    ASSERT_TRUE(Load(site.url("/a.html")));
    brevant::QtWebBrowser other;
    QSignalSpy otherDone(&other, &brevant::WebBrowser::documentComplete);

    browser->clearCacheAndHistory();
    other.navigate(site.url("/slow.html?other"));
    ASSERT_TRUE(Load(site.url("/slow.html")));
    EXPECT_TRUE(browser->documentText().contains("Late page"));
    // The other browser may already have completed while Load was waiting, and then wait() would
    // miss the signal. The count is checked first for that reason.
    ASSERT_TRUE(otherDone.count() > 0 || otherDone.wait(kWaitMs));
    EXPECT_TRUE(other.documentText().contains("Late page"));
}

// The form reads each page from its completion handler, waiting for the
// page's answers while events run; several result browsers complete at about
// the same time, so these waits nest. The engine must go on working inside
// them: every page is read, none waits for the reading time-out.
TEST_F(RealBrowser, PagesAreReadFromTheirCompletionHandlersWhileOthersLoad)
{
    constexpr int kBrowsers = 5;
    std::vector<std::unique_ptr<brevant::QtWebBrowser>> browsers;
    QStringList texts;
    int completed = 0;
    for (int i = 0; i < kBrowsers; ++i) {
        browsers.push_back(std::make_unique<brevant::QtWebBrowser>());
        brevant::QtWebBrowser* b = browsers.back().get();
        // A stalled read would end only at kWaitMs, well past the 2 * kWaitMs limit below, so any
        // stall would make the test fail.
        b->setQueryTimeout(kWaitMs);
        texts.append(QString());
        // The browser is the context object, so the connection goes with it. texts and completed
        // are captured by reference, which is valid because the test waits below before they go
        // out of scope.
        QObject::connect(b, &brevant::WebBrowser::documentComplete, b, [&, b, i] {
            texts[i] = b->documentText();
            ++completed;
        });
    }
    for (int i = 0; i < kBrowsers; ++i)
        browsers[std::size_t(i)]->navigate(site.url(i % 2 ? "/a.html" : "/b.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed == kBrowsers; }, 2 * kWaitMs));
    for (int i = 0; i < kBrowsers; ++i)
        EXPECT_TRUE(texts[i].contains(i % 2 ? "First page" : "Second page")) << i << texts[i].toStdString();
}

// Every browser is in the tool's own, stored profile (so clearing it touches
// no other program's data); plug-ins and the PDF viewer are off there, for
// the views of documents to turn on for themselves.
TEST_F(RealBrowser, BrowsersShareTheToolsOwnProfileWithThePdfViewerOff)
{
    QWebEngineProfile* profile = brevant::browserProfile();
    EXPECT_EQ(profile->storageName(), "Brevant");
    // Not off the record means that the profile's data is kept on disk under the storage name.
    EXPECT_FALSE(profile->isOffTheRecord());
    EXPECT_FALSE(profile->settings()->testAttribute(QWebEngineSettings::PluginsEnabled));
    EXPECT_FALSE(profile->settings()->testAttribute(QWebEngineSettings::PdfViewerEnabled));
    ASSERT_TRUE(Load(site.url("/a.html")));
    auto* view = browser->findChild<QWebEngineView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->page()->profile(), profile);
}

// One page process per site: a page process that dies takes only its own
// site's views with it, and views of one site share its process.
TEST_F(RealBrowser, EachSiteHasAPageProcessSharedByItsViews)
{
    brevant::test::LocalServer otherSite;
    otherSite.server().Get("/x.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>other site</p>", "text/html");
    });
    otherSite.start();
    const QUrl other(QString::fromStdString(otherSite.url("/x.html")).replace("127.0.0.1", "localhost"));
    brevant::QtWebBrowser sameSite, otherSiteView;
    for (auto [view, url] :
        { std::pair { &sameSite, site.url("/b.html") }, std::pair { &otherSiteView, other } }) {
        QSignalSpy done(view, &brevant::WebBrowser::documentComplete);
        view->navigate(url);
        ASSERT_TRUE(done.wait(kWaitMs));
    }
    ASSERT_TRUE(Load(site.url("/a.html")));
    // The renderer's process id identifies the page process behind each view.
    const auto process
        = [](brevant::QtWebBrowser& b) { return b.findChild<QWebEngineView*>()->page()->renderProcessPid(); };
    EXPECT_EQ(process(*browser), process(sameSite));
    EXPECT_NE(process(*browser), process(otherSiteView));
}

TEST_F(RealBrowser, NothingLoadedAnswersEmptyAndFindDoesNothing)
{
    EXPECT_FALSE(browser->hasDocument());
    EXPECT_EQ(browser->documentText(), QString());
    EXPECT_TRUE(browser->links().isEmpty());
    // With nothing loaded, find, refresh and opening the find bar must all return without effect,
    // and the history stays empty.
    browser->openFind();
    browser->find("anything");
    browser->refresh();
    EXPECT_EQ(browser->historyCount(), 0);
}

} // namespace
