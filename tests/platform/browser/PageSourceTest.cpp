// The real engine's page source as the reading rules need it, the wait for a
// page that never completes, and the find bar.

#include "LocalDatabases.h"
#include "LocalServer.h"
#include "RealBrowserTest.h"
#include "platform/browser/FindBar.h"
#include "platform/browser/QtWebBrowser.h"
#include "reports/CurrentReading.h"
#include "reports/ReadingRules.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using brevant::test::kWaitMs;

// The local patent databases and a few pages of the test's own, on a loopback port.
class LocalPages
{
public:
    LocalPages()
    {
        server_.bind();
        brevant::localdb::addRoutes(server_.server(), base());
        server_.server().Get("/page", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.set_content(page_, "text/html; charset=utf-8");
        });
        // An image that arrives only when the test lets it: its page stays incomplete.
        server_.server().Get("/stalled.png", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            stalledAsked_ = true;
            released_.wait(lock, [this] { return release_; });
            res.status = 404;
        });
        server_.start();
    }
    ~LocalPages()
    {
        releaseStalled();
        server_.stop();
    }
    std::string base() const { return server_.url(""); }
    QUrl url(const std::string& path) const { return QUrl(QString::fromStdString(base() + path)); }
    void setPage(std::string html)
    {
        std::lock_guard lock(mutex_);
        page_ = std::move(html);
    }
    // Once the stalled image is asked for, its page is the browser's document.
    bool WaitUntilStalled()
    {
        return QTest::qWaitFor(
            [this] {
                std::lock_guard lock(mutex_);
                return stalledAsked_;
            },
            kWaitMs);
    }
    void releaseStalled()
    {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    bool stalledAsked_ = false;
    std::string page_;
    brevant::test::LocalServer server_;
};

class PageSource : public brevant::test::RealBrowserTest
{
protected:
    LocalPages site;
};

// Element names in capitals, simple attribute values bare, everything else
// (text, entities, quoting of values that need it, raw script text) as the
// engine writes it.
TEST_F(PageSource, IsWrittenInTheClassicFormWithoutTouchingText)
{
    site.setPage(
        "<!DOCTYPE html><html><head><title>T &amp; t</title><meta charset=\"utf-8\"></head>"
        "<body><h2 class=\"title\">A <span class=\"highlight\">b</span>&nbsp;c</h2>"
        "<font size=\"+1\">x</font><a href=\"/x?a=1&amp;b=2\">l</a>"
        "<input type=\"checkbox\" checked><br><p title='say \"hi\"'>1 &lt; 2 &gt; 0 &amp; 3 &lt;b&gt;</p>"
        "<script>if (1 < 2 && 3) {}</script><!-- note --></body></html>");
    ASSERT_TRUE(Load(site.url("/page")));
    EXPECT_EQ(browser->documentHtml().toStdString(),
        "<HEAD><TITLE>T &amp; t</TITLE><META charset=utf-8></HEAD>"
        "<BODY><H2 class=title>A <SPAN class=highlight>b</SPAN>&nbsp;c</H2>"
        "<FONT size=+1>x</FONT><A href=\"/x?a=1&amp;b=2\">l</A>"
        "<INPUT type=checkbox checked><BR><P title=\"say &quot;hi&quot;\">1 &lt; 2 &gt; 0 &amp; 3 "
        "&lt;b&gt;</P>"
        "<SCRIPT>if (1 < 2 && 3) {}</SCRIPT><!-- note --></BODY>");
}

// Pages written in lower case with quoted attributes, as every site writes
// them today: number and title still come out right for each database.
TEST_F(PageSource, ReadingRulesFindNumberAndTitleOnEachDatabasesPage)
{
    for (const brevant::localdb::SamplePage& sample : brevant::localdb::samplePages()) {
        ASSERT_TRUE(Load(site.url(sample.path))) << sample.path;
        const std::u16string text = browser->documentText().toStdU16String();
        const std::u16string html = browser->documentHtml().toStdU16String();
        const bool numberFromText = sample.websiteId == 1 || sample.websiteId == 3;
        const std::u16string number
            = brevant::ExtractPatentNumber(numberFromText ? text : html, sample.websiteId);
        EXPECT_EQ(QString::fromStdU16String(number).toStdString(), sample.number) << sample.path;
        EXPECT_EQ(QString::fromStdU16String(brevant::ExtractPatentTitle(html, sample.websiteId, number))
                      .toStdString(),
            sample.title)
            << sample.path;
    }
}

// The stand-ins of today's sites, as the engine writes them, expose what the
// current profile reads: numbers with their letters, titles where the site
// gives one.
TEST_F(PageSource, CurrentReadingFindsNumberAndTitleOnEachCurrentStandIn)
{
    for (const brevant::localdb::SamplePage& sample : brevant::localdb::currentSamplePages()) {
        const QUrl url = site.url(sample.path);
        ASSERT_TRUE(Load(url)) << sample.path;
        const brevant::PageIdentity page
            = brevant::ReadCurrentPage(static_cast<brevant::Website>(sample.websiteId),
                url.toString(QUrl::FullyEncoded).toStdString(), browser->documentHtml().toStdString());
        EXPECT_EQ(page.number, sample.number) << sample.path;
        EXPECT_EQ(page.title, sample.title) << sample.path;
    }
}

TEST_F(PageSource, PageThatNeverCompletesAnswersEmptyAfterTheTimeOut)
{
    site.setPage("<html><head><title>Slow</title></head><body>Text<img src=\"/stalled.png\"></body></html>");
    browser->setQueryTimeout(300);
    browser->navigate(site.url("/page"));
    ASSERT_TRUE(site.WaitUntilStalled());
    // Meanwhile other events run: a timer set before the wait fires inside it.
    bool ticked = false;
    QTimer::singleShot(50, [&] { ticked = true; });
    EXPECT_EQ(browser->documentHtml(), QString());
    EXPECT_TRUE(ticked);
    EXPECT_FALSE(browser->hasDocument());

    QSignalSpy done(browser.get(), &brevant::WebBrowser::documentComplete);
    site.releaseStalled();
    ASSERT_TRUE(done.wait(kWaitMs));
    EXPECT_TRUE(browser->documentHtml().contains("<TITLE>Slow</TITLE>"));
}

TEST_F(PageSource, BrowserClosedWhileWaitingEndsTheWaitSafely)
{
    site.setPage("<html><body>Text<img src=\"/stalled.png\"></body></html>");
    browser->navigate(site.url("/page"));
    ASSERT_TRUE(site.WaitUntilStalled());
    brevant::QtWebBrowser* raw = browser.release();
    QTimer::singleShot(100, [raw] { delete raw; });
    EXPECT_EQ(raw->documentHtml(), QString());
}

class FindBarInPage : public PageSource
{
protected:
    QLabel* count() { return browser->findChild<QLabel*>("findCount"); }
    QLineEdit* edit() { return browser->findChild<QLineEdit*>("findEdit"); }
    bool CountReads(const QString& text)
    {
        return QTest::qWaitFor([&] { return count()->text() == text; }, kWaitMs);
    }
};

TEST_F(FindBarInPage, FindsAsTypedStepsBothWaysAndEscapeCloses)
{
    site.setPage("<html><body><p>apple pear apple</p><p>APPLE</p></body></html>");
    browser->show();
    ASSERT_TRUE(Load(site.url("/page")));
    auto* bar = browser->findChild<brevant::FindBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isHidden());

    browser->openFind();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(edit()->accessibleName(), "Find in page");
    QTest::keyClicks(edit(), "apple");
    ASSERT_TRUE(CountReads("1 of 3")) << count()->text().toStdString();
    QTest::keyClick(edit(), Qt::Key_Return);
    ASSERT_TRUE(CountReads("2 of 3")) << count()->text().toStdString();
    QTest::keyClick(edit(), Qt::Key_Return, Qt::ShiftModifier);
    ASSERT_TRUE(CountReads("1 of 3")) << count()->text().toStdString();

    edit()->setText("plum");
    ASSERT_TRUE(CountReads("No matches"));

    QTest::keyClick(edit(), Qt::Key_Escape);
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(FindBarInPage, DoesNotOpenBeforeAPageHasLoaded)
{
    browser->openFind();
    EXPECT_TRUE(browser->findChild<brevant::FindBar*>()->isHidden());
}

} // namespace
