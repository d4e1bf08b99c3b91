// Hostile pages against the real engine: what a page may try with the views
// of the tool, one suite per kind of attack, each on the same local site.

#include "LocalServer.h"
#include "RealBrowserTest.h"
#include "platform/browser/PageGoneNotice.h"
#include "platform/browser/QtWebBrowser.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <string>
#include <vector>

namespace {

using brevant::test::kWaitMs;

const std::string kPlainBody = "<p id=\"n\">US7,654,321</p><p>Axial flux motor</p><a href=\"/real\">real</a>";

std::string page(const std::string& head, const std::string& body)
{
    return "<html><head><title>Real title</title>" + head + "</head><body>" + body + "</body></html>";
}

// Attacks that take a number: /attack?i=N answers the page of row N.
struct Forgery
{
    const char* name;
    const char* script;
};

const Forgery kForgeries[] = {
    { "JoinRewritten", "Array.prototype.join=function(){return '<TITLE>'+F+'</TITLE>';};" },
    { "InnerHtmlGetterRewritten",
        "Object.defineProperty(Element.prototype,'innerHTML',{get:function(){return F;}});" },
    { "InnerTextGetterRewritten",
        "Object.defineProperty(HTMLElement.prototype,'innerText',{get:function(){return F;}});" },
    { "MapRewritten", "Array.prototype.map=function(){return ['http://forged.invalid/'+F];};" },
    { "ReplaceRewritten", "String.prototype.replace=function(){return F;};" },
    { "PushRewritten", "Array.prototype.push=function(){return 0;};" },
    { "ReadyStateFaked",
        "Object.defineProperty(document,'readyState',{get:function(){return 'loading';}});" },
    { "SliceRewritten", "String.prototype.slice=function(){return F;};" },
};

class HostileSite
{
public:
    HostileSite()
    {
        auto& s = server_.server();
        s.Get("/plain.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(page("", kPlainBody), "text/html");
        });
        s.Get("/attack", [](const httplib::Request& req, httplib::Response& res) {
            const auto i = std::size_t(std::stoul(req.get_param_value("i")));
            // The forged text is put together at run time, so that the page's
            // source does not hold it.
            res.set_content(page(std::string("<script>var F='US9,999,'+'999 FOR'+'GED TITLE';")
                                    + kForgeries[i].script + "</script>",
                                kPlainBody),
                "text/html");
        });
        s.Get("/huge.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(page("", "<p>" + std::string(5 * 1024 * 1024, 'x') + "</p>"), "text/html");
        });
        // Fakes its state and replaces itself every 30 ms, 20 times over.
        // (Against this server the engine stalls after some 30 such
        // replacements, with or without the tool's reads; it does not
        // against others.)
        s.Get(R"(/reloader/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int n = std::stoi(req.matches[1]);
            const std::string next = n < 20
                ? "setTimeout(function(){location.replace('/reloader/" + std::to_string(n + 1) + "');},30);"
                : "";
            res.set_content(page("<script>Object.defineProperty(document,'readyState',{get:function(){return "
                                 "'loading';}});"
                                    + next + "</script>",
                                "<p>Page " + std::to_string(n) + "</p>"),
                "text/html");
        });
        // A link over the whole page; clicking it also sends the page on to
        // /after.html a little later, so that a test can wait for that.
        s.Get("/link", [](const httplib::Request& req, httplib::Response& res) {
            const std::string to = req.get_param_value("to");
            res.set_content(page("<style>a{display:block;width:100%;height:500px}</style>",
                                "<a id=\"a\" href=\"" + to
                                    + "\" onclick=\"document.title='clicked';"
                                      "setTimeout(function(){location.href='/after.html';},800)\">go</a>"),
                "text/html");
        });
        s.Get("/scripted", [](const httplib::Request& req, httplib::Response& res) {
            const std::string to = req.get_param_value("to");
            res.set_content(page("",
                                "<script>setTimeout(function(){location.href='" + to
                                    + "';},50);setTimeout(function(){location.href='/after.html';},800);"
                                      "</script>"),
                "text/html");
        });
        s.Get("/after.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(page("", "<p>After</p>"), "text/html");
        });
        s.Get("/dialogs.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(page("",
                                "<p id=\"p\">before</p><script>"
                                "for(var i=0;i<200;i++)alert('alert '+i);"
                                "var c=confirm('sure?');var q=prompt('name?','x');"
                                "for(var j=0;j<20000;j++){console.error('\\x1b[2J\\x1b[31mflood '+j);"
                                "console.log('flood '+j);}"
                                "document.getElementById('p').textContent='after dialogs '+c+' '+q;"
                                "</script>"),
                "text/html");
        });
        s.Get("/framed.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(page("",
                                kPlainBody
                                    + "<iframe id=\"f\" src=\"/frame1.html\"></iframe><script>"
                                      "onload=function(){setTimeout(function(){"
                                      "document.getElementById('f').src='/frame2.html';},0);};</script>"),
                "text/html");
        });
        s.Get(R"(/frame\d\.html)", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                frames_.push_back(req.path);
            }
            res.set_content("<p>frame</p>", "text/html");
        });
        // Busy for good once it has said so in its title.
        s.Get("/busy.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                page("",
                    kPlainBody
                        + "<script>onload=function(){"
                          "setTimeout(function(){document.title='busy';for(;;){}},300);};</script>"),
                "text/html");
        });
        s.Get("/doc.pdf", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(kPdf), "application/pdf");
        });
        server_.start();
    }
    QUrl url(const std::string& path) const { return QUrl(QString::fromStdString(server_.url(path))); }
    bool frameRequested(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        return std::find(frames_.begin(), frames_.end(), path) != frames_.end();
    }

    static constexpr const char* kPdf = "%PDF-1.1\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                        "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                                        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\n"
                                        "trailer<</Root 1 0 R>>\n%%EOF\n";

private:
    std::mutex mutex_;
    std::vector<std::string> frames_;
    brevant::test::LocalServer server_;
};

QWebEngineView* viewOf(brevant::QtWebBrowser& browser)
{
    return browser.findChild<QWebEngineView*>();
}

class HostilePage : public brevant::test::RealBrowserTest
{
protected:
    HostileSite site;
};

// ---- The tool's reading of a page, which the page must not forge.

class ForgedRead : public HostilePage, public ::testing::WithParamInterface<std::size_t>
{
};

TEST_P(ForgedRead, ReadsWhatThePageShows)
{
    // A faked state would make a read in the page's world wait for this long.
    browser->setQueryTimeout(10000);
    ASSERT_TRUE(Load(site.url("/attack?i=" + std::to_string(GetParam()))));
    const QString text = browser->documentText();
    const QString html = browser->documentHtml();
    const QStringList links = browser->links();
    EXPECT_TRUE(text.contains("US7,654,321")) << text.toStdString();
    EXPECT_TRUE(html.contains("<TITLE>Real title</TITLE>")) << html.left(300).toStdString();
    EXPECT_TRUE(html.contains("<P id=n>US7,654,321</P>")) << html.left(300).toStdString();
    EXPECT_EQ(links, QStringList { site.url("/real").toString() });
    for (const QString& read : { text, html, links.join(' ') })
        EXPECT_FALSE(read.contains("9,999,999") || read.contains("FORGED")) << read.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Attacks, ForgedRead, ::testing::Range<std::size_t>(0, std::size(kForgeries)),
    [](const ::testing::TestParamInfo<std::size_t>& info) {
        return std::string(kForgeries[info.param].name);
    });

TEST_F(HostilePage, AHugePageIsReadOnlyUpToTheCap)
{
    ASSERT_TRUE(Load(site.url("/huge.html")));
    const QString text = browser->documentText();
    EXPECT_EQ(text.size(), brevant::WebBrowser::kMaxReadChars);
    EXPECT_EQ(browser->documentHtml().size(), brevant::WebBrowser::kMaxReadChars);
}

// ---- A page that reloads itself while it is read.

// Each completion is read from its handler, as the form does. The page
// replaces itself every 30 ms: the reads must not nest inside each other, the
// window goes on handling events, and the last page is read.
TEST_F(HostilePage, ASelfReloadingPageStacksNoReadsAndItsLastPageIsRead)
{
    browser->setQueryTimeout(kWaitMs);
    int depth = 0;
    int deepest = 0;
    QString last;
    QObject::connect(browser.get(), &brevant::WebBrowser::documentComplete, browser.get(), [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        const QString text = browser->documentText();
        if (!text.isEmpty())
            last = text;
        --depth;
    });
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    browser->show();
    browser->navigate(site.url("/reloader/0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return last.contains("Page 20"); }, kWaitMs)) << last.toStdString();
    EXPECT_EQ(deepest, 1);
    EXPECT_GT(ticks, 10) << "the window's own events should go on meanwhile";
}

// ---- Where a page may send a view.

class DesktopHandler : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

struct Escape
{
    const char* name;
    const char* target;
};

const Escape kEscapes[] = {
    { "Mail", "mailto:someone@example.invalid" },
    { "CustomScheme", "brevanttest://open?x=1" },
    { "ToolResources", "qrc:/qt-project.org/qmessagebox/images/qtlogo-64.png" },
    { "LocalFile", "file:///etc/hostname" },
    { "DataPage", "data:text/html,<p>data page</p>" },
};

class SchemeEscape : public HostilePage, public ::testing::WithParamInterface<std::tuple<std::size_t, bool>>
{
protected:
    void SetUp() override
    {
        HostilePage::SetUp();
        for (const char* scheme : { "mailto", "brevanttest", "qrc", "file", "data" })
            QDesktopServices::setUrlHandler(scheme, &handler, "open");
    }
    void TearDown() override
    {
        for (const char* scheme : { "mailto", "brevanttest", "qrc", "file", "data" })
            QDesktopServices::unsetUrlHandler(scheme);
        HostilePage::TearDown();
    }
    DesktopHandler handler;
};

// Clicked by the user (a real mouse click, which lets a page reach the
// desktop's handlers) or sent there by the page's script: the view stays on
// web pages and nothing goes to the desktop.
TEST_P(SchemeEscape, NeitherLeavesTheViewNorReachesTheDesktop)
{
    const auto [row, clicked] = GetParam();
    const std::string target = kEscapes[row].target;
    browser->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser.get()));
    QSignalSpy before(browser.get(), &brevant::WebBrowser::beforeNavigate);
    const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(target)));
    ASSERT_TRUE(Load(site.url((clicked ? "/link?to=" : "/scripted?to=") + encoded.toStdString())));
    QSignalSpy done(browser.get(), &brevant::WebBrowser::documentComplete);
    if (clicked) {
        QWebEngineView* view = viewOf(*browser);
        // Clicks before the first frame is drawn miss the page: click until
        // the page has seen one. A user's click moves, presses and releases.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (view->title() == "clicked")
                    return true;
                QWidget* target = view->focusProxy() ? view->focusProxy() : view;
                QTest::mouseMove(target, QPoint(100, 100));
                QTest::mousePress(target, Qt::LeftButton, {}, QPoint(100, 100));
                QTest::qWait(50);
                QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(100, 100));
                QTest::qWait(250);
                return view->title() == "clicked";
            },
            kWaitMs));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->url() == site.url("/after.html"); }, kWaitMs));
    ASSERT_TRUE(done.wait(kWaitMs) || browser->hasDocument());
    EXPECT_TRUE(handler.opened.isEmpty()) << handler.opened.value(0).toString().toStdString();
    for (const QList<QVariant>& navigation : before)
        EXPECT_TRUE(navigation.first().toUrl().scheme().startsWith("http"))
            << navigation.first().toUrl().toString().toStdString();
    EXPECT_EQ(viewOf(*browser)->page()->settings()->unknownUrlSchemePolicy(),
        QWebEngineSettings::DisallowUnknownUrlSchemes);
}

INSTANTIATE_TEST_SUITE_P(Targets, SchemeEscape,
    ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kEscapes)), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<std::size_t, bool>>& info) {
        return std::string(kEscapes[std::get<0>(info.param)].name)
            + (std::get<1>(info.param) ? "Clicked" : "Scripted");
    });

// The tool's own navigation to a local file: only a view of documents shows
// it, and only the file the tool asked for.
TEST_F(HostilePage, OnlyADocumentViewOpensTheToolsOwnFile)
{
    const QString file = QDir::temp().filePath("brevant-own-file-test.pdf");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(HostileSite::kPdf);
    }
    const QUrl fileUrl = QUrl::fromLocalFile(file);
    browser->navigate(fileUrl);
    QTest::qWait(500);
    EXPECT_NE(browser->url(), fileUrl);

    brevant::QtWebBrowser documents;
    documents.setShowsDocuments(true);
    QSignalSpy done(&documents, &brevant::WebBrowser::documentComplete);
    documents.navigate(fileUrl);
    ASSERT_TRUE(done.wait(kWaitMs));
    EXPECT_EQ(documents.url(), fileUrl);
    EXPECT_TRUE(documents.hasDocument());
    QFile::remove(file);
}

// ---- Floods of dialogs and console output.

QtMessageHandler previousHandler = nullptr;
int floodMessages = 0;

TEST_F(HostilePage, DialogsAndConsoleFloodsReachNeitherTheUserNorTheOutput)
{
    browser->show();
    int dialogs = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&dialogs] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++dialogs;
            modal->close();
        }
    });
    closer.start(5);
    floodMessages = 0;
    previousHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.contains("flood"))
            ++floodMessages;
    });
    const bool loaded = Load(site.url("/dialogs.html"));
    const QString text = browser->documentText();
    qInstallMessageHandler(previousHandler);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(text.contains("after dialogs false null")) << text.toStdString();
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(floodMessages, 0);
}

// ---- Per-view settings.

TEST_F(HostilePage, OnlyDocumentViewsHavePluginsAndThePdfViewer)
{
    ASSERT_TRUE(Load(site.url("/plain.html")));
    const QWebEngineSettings* web = viewOf(*browser)->page()->settings();
    EXPECT_FALSE(web->testAttribute(QWebEngineSettings::PluginsEnabled));
    EXPECT_FALSE(web->testAttribute(QWebEngineSettings::PdfViewerEnabled));
    EXPECT_FALSE(web->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
    // A PDF is not shown in a view of web pages (nor saved: the tool takes no downloads).
    browser->navigate(site.url("/doc.pdf"));
    QTest::qWait(1000);
    EXPECT_NE(browser->url(), site.url("/doc.pdf"));

    brevant::QtWebBrowser documents;
    documents.setShowsDocuments(true);
    QSignalSpy done(&documents, &brevant::WebBrowser::documentComplete);
    documents.navigate(site.url("/doc.pdf"));
    ASSERT_TRUE(done.wait(kWaitMs));
    EXPECT_EQ(documents.url(), site.url("/doc.pdf"));
    EXPECT_TRUE(viewOf(documents)->page()->settings()->testAttribute(QWebEngineSettings::PdfViewerEnabled));
}

// ---- Frames.

// A frame that navigates after its page has loaded raises nothing: the
// page's own navigation and completion stay the only pair, and a read of the
// page meanwhile is not ended by it.
TEST_F(HostilePage, AFrameNavigatingAfterLoadRaisesNothingAndEndsNoRead)
{
    QSignalSpy before(browser.get(), &brevant::WebBrowser::beforeNavigate);
    QString text;
    QObject::connect(browser.get(), &brevant::WebBrowser::documentComplete, browser.get(),
        [&] { text = browser->documentText(); });
    ASSERT_TRUE(Load(site.url("/framed.html")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.frameRequested("/frame2.html"); }, kWaitMs));
    QTest::qWait(300);
    EXPECT_TRUE(text.contains("US7,654,321")) << text.toStdString();
    ASSERT_EQ(before.count(), 1);
    EXPECT_EQ(before.first().first().toUrl(), site.url("/framed.html"));
    EXPECT_TRUE(browser->hasDocument());
}

// ---- A page whose process dies.

qint64 pageProcess(brevant::QtWebBrowser& browser)
{
    return viewOf(browser)->page()->renderProcessPid();
}

TEST_F(HostilePage, AKilledPageProcessShowsANoticeAndTheButtonLoadsThePageAgain)
{
    browser->show();
    ASSERT_TRUE(Load(site.url("/plain.html")));
    QSignalSpy ended(browser.get(), &brevant::WebBrowser::pageProcessEnded);
    const qint64 pid = pageProcess(*browser);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(ended.wait(kWaitMs));

    auto* notice = browser->findChild<brevant::PageGoneNotice*>();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains("stopped from outside")) << notice->text().toStdString();
    EXPECT_FALSE(viewOf(*browser)->isVisible());
    EXPECT_FALSE(browser->hasDocument());
    EXPECT_EQ(browser->documentText(), QString());

    QSignalSpy done(browser.get(), &brevant::WebBrowser::documentComplete);
    notice->findChild<QPushButton*>()->click();
    ASSERT_TRUE(done.wait(kWaitMs));
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(viewOf(*browser)->isVisible());
    EXPECT_TRUE(browser->documentText().contains("US7,654,321"));
}

// A read that waits on a page that never answers ends when the page's
// process dies, not at its time-out.
TEST_F(HostilePage, AReadWaitingOnAPageEndsWhenItsProcessDies)
{
    browser->setQueryTimeout(kWaitMs);
    browser->show();
    ASSERT_TRUE(Load(site.url("/busy.html")));
    QWebEngineView* view = viewOf(*browser);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->title() == "busy"; }, kWaitMs));
    const qint64 pid = pageProcess(*browser);
    QTimer::singleShot(300, browser.get(), [pid] { ::kill(pid_t(pid), SIGKILL); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(browser->documentText(), QString());
    EXPECT_LT(clock.elapsed(), kWaitMs / 2) << "the read waited for its time-out";
}

} // namespace

#include "HostilePagesTest.moc"
