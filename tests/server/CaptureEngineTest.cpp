// The real capture engine (offscreen WebEngine) behind the scheduler and a
// real store, against local pages: a page that never yields, a page whose
// process is killed from outside, and what one capture leaves to the next.

#include "CaptureStoreTest.h"
#include "ReportReading.h"
#include "server/capture/CaptureScheduler.h"
#include "server/capture/WebCaptureEngine.h"
#include "server/protocol/Messages.h"
#include "server/report/ReportPdfComposer.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <thread>

using namespace brevant::server;

namespace {

// Whether pid is a process that still runs (a zombie has ended).
bool running(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

class CaptureEngineTest : public CaptureStoreTest
{
protected:
    static void SetUpTestSuite()
    {
        pages = new httplib::Server();
        pages->Get("/page.html", [](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                cookies.push_back(req.get_header_value("Cookie"));
            }
            res.set_header("Set-Cookie", "seen=1; Max-Age=3600");
            res.set_content("<html><body><h1>A patent page</h1><script>localStorage.setItem('x', '1');"
                            "</script></body></html>",
                "text/html");
        });
        // A page of its own word, for finding it in a report's text.
        pages->Get("/text.html", [](const httplib::Request& req, httplib::Response& res) {
            const std::string w = req.get_param_value("w");
            res.set_content("<html><head><title>" + w + "</title></head><body><h1>The " + w
                    + " patent</h1><p>A drill bit whose channels carry " + w + " coolant.</p></body></html>",
                "text/html");
        });
        // A scanned drawing, as the USPTO's image pages show one: a large
        // picture, scaled down to the width of the page.
        pages->Get("/drawing.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body><h1>Drawing sheet 1</h1><img src='/drawing.png' style='width:100%'>"
                            "</body></html>",
                "text/html");
        });
        pages->Get("/drawing.png", [](const httplib::Request&, httplib::Response& res) {
            static const std::string png = [] {
                QImage image(1700, 2200, QImage::Format_Grayscale8);
                image.fill(255);
                for (int y = 0; y < image.height(); y += 40)
                    for (int x = 0; x < image.width(); ++x)
                        image.scanLine(y)[x] = 0;
                QByteArray bytes;
                QBuffer b(&bytes);
                b.open(QIODevice::WriteOnly);
                image.save(&b, "PNG");
                return bytes.toStdString();
            }();
            res.set_content(png, "image/png");
        });
        // The script never yields: the page never finishes loading, and its
        // process spins until it is ended.
        pages->Get("/hang.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                "<html><body><p>Spinning</p><script>while (true) {}</script></body></html>", "text/html");
        });
        // Loading takes a while: its image comes late.
        pages->Get("/slow.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body><h1>Slow</h1><img src='/late.svg'></body></html>", "text/html");
        });
        pages->Get("/late.svg", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content(
                "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>", "image/svg+xml");
        });
        port = pages->bind_to_any_port("127.0.0.1");
        thread = new std::thread([] { pages->listen_after_bind(); });
    }
    static void TearDownTestSuite()
    {
        pages->stop();
        thread->join();
        delete thread;
        delete pages;
    }

    void SetUp() override
    {
        CaptureStoreTest::SetUp();
        std::lock_guard lock(mutex);
        cookies.clear();
    }

    static std::string url(const std::string& path)
    {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    // A scheduler and engine that capture the pages queued so far.
    struct Capturing
    {
        Capturing(Store& store, int parallel, int timeoutMs, qint64 maxPdfBytes = 12 << 20)
            : engine(CaptureSettings { timeoutMs, parallel, true, 12 << 20, maxPdfBytes })
            , scheduler(store, engine, SchedulerSettings { parallel, 200 })
        {
            QObject::connect(&engine, &WebCaptureEngine::pageProcessStarted, &engine,
                [this](qint64 pageId, qint64 pid) { pids.emplace_back(pageId, pid); });
            scheduler.start();
        }
        std::vector<qint64> pidsOf(int64_t pageId) const
        {
            std::vector<qint64> out;
            for (auto [page, pid] : pids)
                if (page == pageId)
                    out.push_back(pid);
            return out;
        }
        WebCaptureEngine engine;
        CaptureScheduler scheduler;
        std::vector<std::pair<qint64, qint64>> pids;
    };

    int status(int64_t accountId, const std::string& path) { return page(accountId, url(path)).status; }

    static inline httplib::Server* pages = nullptr;
    static inline std::thread* thread = nullptr;
    static inline int port = 0;
    static inline std::mutex mutex;
    static inline std::vector<std::string> cookies;
};

TEST_F(CaptureEngineTest, APageThatNeverYieldsIsEndedAndTheSitesNextPagesAreCaptured)
{
    const int64_t ann = account("ann@x.org");
    addPage(ann, url("/hang.html"));
    addPage(ann, url("/page.html?1"));
    Capturing c(*store, 2, 6000);

    // While the first page spins, the second one, of the same site, is captured.
    ASSERT_TRUE(until([&] { return status(ann, "/page.html?1") != 0; }, 60000));
    EXPECT_EQ(status(ann, "/page.html?1"), 2);
    ASSERT_TRUE(until([&] { return status(ann, "/hang.html") != 0; }, 60000));
    auto hung = page(ann, url("/hang.html"));
    EXPECT_EQ(hung.status, 1);
    EXPECT_EQ(hung.error, "The page did not load within 6 seconds.");
    // Its process is gone, not left spinning.
    auto hungPids = c.pidsOf(hung.id);
    ASSERT_FALSE(hungPids.empty());
    EXPECT_TRUE(until([&] { return !running(hungPids.back()); }, 10000));
    EXPECT_TRUE(until([&] { return c.engine.pagesAlive() == 0; }));

    // The site's next page is captured at once, on a fresh page.
    addPage(ann, url("/page.html?2"));
    c.scheduler.wake();
    ASSERT_TRUE(until([&] { return status(ann, "/page.html?2") != 0; }, 60000));
    EXPECT_EQ(status(ann, "/page.html?2"), 2);
    auto next = c.pidsOf(page(ann, url("/page.html?2")).id);
    ASSERT_FALSE(next.empty());
    EXPECT_NE(next.back(), hungPids.back());
}

TEST_F(CaptureEngineTest, AKilledPageProcessIsTriedOnceMoreOnAFreshPage)
{
    const int64_t ann = account("ann@x.org");
    addPage(ann, url("/slow.html?once"));
    addPage(ann, url("/slow.html?always"));
    addPage(ann, url("/page.html"));
    Capturing c(*store, 1, 30000);
    const int64_t once = page(ann, url("/slow.html?once")).id;
    const int64_t always = page(ann, url("/slow.html?always")).id;
    int killed = 0;
    QObject::connect(
        &c.engine, &WebCaptureEngine::pageProcessStarted, &c.engine, [&](qint64 pageId, qint64 pid) {
            if ((pageId == once && c.pidsOf(once).size() == 1) || pageId == always) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
                ++killed;
            }
        });

    ASSERT_TRUE(until([&] { return status(ann, "/page.html") != 0; }, 120000));
    // Killed once: captured on the second try, in a process of its own.
    EXPECT_EQ(status(ann, "/slow.html?once"), 2);
    ASSERT_EQ(c.pidsOf(once).size(), 2u);
    EXPECT_NE(c.pidsOf(once)[0], c.pidsOf(once)[1]);
    // Killed on every try: failed after the second, saying why.
    auto failed = page(ann, url("/slow.html?always"));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.error, "The page's process was killed while the page was captured.");
    EXPECT_EQ(c.pidsOf(always).size(), 2u);
    EXPECT_EQ(killed, 3);
    // And the next capture is unaffected.
    EXPECT_EQ(status(ann, "/page.html"), 2);
}

TEST_F(CaptureEngineTest, NothingAPageStoresReachesTheNextCapture)
{
    const int64_t ann = account("ann@x.org"), bob = account("bob@x.org");
    addPage(ann, url("/page.html?ann"));
    Capturing c(*store, 1, 30000);
    ASSERT_TRUE(until([&] { return status(ann, "/page.html?ann") != 0; }, 60000));
    addPage(bob, url("/page.html?bob"));
    c.scheduler.wake();
    ASSERT_TRUE(until([&] { return status(bob, "/page.html?bob") != 0; }, 60000));
    EXPECT_EQ(status(bob, "/page.html?bob"), 2);
    std::lock_guard lock(mutex);
    ASSERT_EQ(cookies.size(), 2u);
    // The first page set a cookie; the second, of the same site, came without it.
    EXPECT_EQ(cookies[1], "");
    EXPECT_TRUE(until([&] { return c.engine.pagesAlive() == 0; }));
}

// Captures the three text pages with an engine whose printed pages may be
// maxPdfBytes at most, then prints their report.
class PrintedReportTest : public CaptureEngineTest
{
protected:
    void captureAndCompose(qint64 maxPdfBytes)
    {
        ann = account("ann@x.org");
        int n = 0;
        for (std::string w : { "Zanzibar", "Quokka", "Marmalade" })
            addPage(ann, url("/text.html?w=" + w), "US100000" + std::to_string(++n), "Drill bit " + w);
        Capturing c(*store, 2, 30000, maxPdfBytes);
        ASSERT_TRUE(until(
            [&] {
                for (const auto& p : store->reportPages(store->reportByName(ann, "R")->id))
                    if (p.status == 0)
                        return false;
                return true;
            },
            90000));
        pages = store->reportPages(store->reportByName(ann, "R")->id);
        ReportPdfInput in { "Three pages", "12/12/2026", pages,
            [this](int64_t id) { return store->captureOf(id); }, "Ann Lee" };
        std::string error;
        ReportPdfComposer composer;
        ASSERT_TRUE(composer.compose(in, (dir / "report.pdf").string(), error)) << error;
        text = pdfText(dir / "report.pdf");
    }

    // The cover, then each page's word in the order the pages were added.
    void expectEveryPageInOrder()
    {
        auto at = positions(text, { "Three pages", "3 captured pages", "Zanzibar", "Quokka", "Marmalade" });
        for (size_t i = 0; i < at.size(); ++i) {
            ASSERT_NE(at[i], std::string::npos) << i << "\n" << text;
            if (i) {
                EXPECT_LT(at[i - 1], at[i]) << i;
            }
        }
        auto entries = outline(dir / "report.pdf");
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].title, "US1000001 Drill bit Zanzibar - " + websiteName(0));
        EXPECT_EQ(entries[1].title, "US1000002 Drill bit Quokka - " + websiteName(0));
        EXPECT_EQ(entries[2].title, "US1000003 Drill bit Marmalade - " + websiteName(0));
        EXPECT_EQ(entries[0].sheet, 1);
        EXPECT_LT(entries[0].sheet, entries[1].sheet);
        EXPECT_LT(entries[1].sheet, entries[2].sheet);
    }

    int64_t ann = 0;
    std::vector<ReportPage> pages;
    std::string text;
};

TEST_F(PrintedReportTest, PagesArePrintedAsTextInTheReportInOrderWithAnOutline)
{
    captureAndCompose(12 << 20);
    for (const auto& p : pages) {
        EXPECT_EQ(p.status, 2) << p.url;
        EXPECT_EQ(p.error, "") << p.url;
        EXPECT_EQ(store->captureOf(p.id).rfind("%PDF-", 0), 0u) << p.url;
    }
    expectEveryPageInOrder();
    // Printed as text: each page's own sentence is there, as words.
    EXPECT_NE(text.find("channels carry Quokka coolant"), std::string::npos) << text;
}

TEST_F(PrintedReportTest, APageThatCannotBePrintedIsKeptAsAnImageAndSaysSo)
{
    // No printed page is small enough: every page falls back.
    captureAndCompose(1);
    for (const auto& p : pages) {
        EXPECT_EQ(p.status, 2) << p.url;
        EXPECT_EQ(p.error, "Kept as an image: the page's printed text is too large for a report.");
        EXPECT_EQ(store->captureOf(p.id).rfind("\x89PNG", 0), 0u) << p.url;
    }
    // The words of the pages are pictures now; their headers are text.
    auto at = positions(text, { "Three pages", "Page 1:", "Page 2:", "Page 3:", "Kept as an image" });
    for (size_t i = 0; i < at.size(); ++i)
        ASSERT_NE(at[i], std::string::npos) << i << "\n" << text;
    EXPECT_EQ(outline(dir / "report.pdf").size(), 3u);
}

TEST_F(CaptureEngineTest, AScannedDrawingKeepsItsImageAtFullResolution)
{
    const int64_t ann = account("ann@x.org");
    addPage(ann, url("/drawing.html"));
    Capturing c(*store, 1, 30000);
    ASSERT_TRUE(until([&] { return status(ann, "/drawing.html") != 0; }, 60000));
    auto drawing = page(ann, url("/drawing.html"));
    ASSERT_EQ(drawing.status, 2);
    const std::string pdf = store->captureOf(drawing.id);
    ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
    QPDF doc;
    doc.processMemoryFile("drawing", pdf.data(), pdf.size());
    int widest = 0;
    for (auto& sheet : QPDFPageDocumentHelper(doc).getAllPages())
        for (auto& [name, image] : sheet.getImages())
            widest = std::max(widest, image.getDict().getKey("/Width").getIntValueAsInt());
    // Printed on a sheet some 800 points wide, still every pixel of the scan.
    EXPECT_EQ(widest, 1700);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
