// Logos fetched from a local server: what arrives, what an error gives, and
// that a fetch never outlives the view it is for nor the fetcher that runs it.

#include "platform/net/ImageFetcher.h"
#include "LocalServer.h"
#include "ui/widgets/LogoView.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Upper limit for each wait on a signal or condition.
constexpr int kWaitMs = 10000;

// Encodes a 40x20 blue image as PNG in memory, used as a small valid picture.
std::string PngBytes()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toStdString();
}

class Logos : public ::testing::Test
{
protected:
    void SetUp() override
    {
        site.server().Get("/logo.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(PngBytes(), "image/png");
        });
        site.server().Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>not a picture</body></html>", "text/html");
        });
        // Answers only once the test lets it, so that a fetch is still running.
        site.server().Get("/slow.png", [this](const httplib::Request&, httplib::Response& res) {
            // Polls the flag every 5 ms; TearDown sets it so stopping the server is not held up by
            // this handler.
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content(PngBytes(), "image/png");
        });
        site.start();
    }
    void TearDown() override
    {
        release = true;
        site.stop();
    }
    QUrl url(const char* path) const { return QUrl(QString::fromStdString(site.url(path))); }

    // Atomic because the server thread reads it while the test thread sets it.
    std::atomic<bool> release { false };
    brevant::test::LocalServer site;
};

// Each case builds a fresh view sharing one fetcher; the first argument of documentComplete tells
// whether a picture was taken.
TEST_F(Logos, ViewShowsTheFetchedImageAndOtherwiseItsAltText)
{
    brevant::ImageFetcher fetcher;
    struct Case
    {
        const char* path;
        bool image;
    };
    for (const Case& c :
        { Case { "/logo.png", true }, Case { "/missing.png", false }, Case { "/page.html", false } }) {
        LogoView logo;
        logo.setFetcher(&fetcher);
        logo.resize(118, 62);
        logo.setAltText("Wipo");
        QSignalSpy done(&logo, &LogoView::documentComplete);
        logo.navigate(url(c.path));
        ASSERT_TRUE(done.wait(kWaitMs)) << c.path;
        // The first argument of the first emission.
        EXPECT_EQ(done.first().first().toBool(), c.image) << c.path;
        EXPECT_EQ(logo.hasImage(), c.image) << c.path;
        EXPECT_EQ(logo.url(), url(c.path));
        // Without a picture the panel still names the database.
        EXPECT_EQ(logo.text(), c.image ? QString() : QString("Wipo")) << c.path;
    }
    // With every view gone, the fetcher's count of running fetches must drop to zero.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fetcher.running() == 0; }, kWaitMs));
}

TEST_F(Logos, RefusedConnectionGivesNoPicture)
{
    brevant::test::RefusedPort refused;
    brevant::ImageFetcher fetcher;
    QObject receiver;
    bool called = false;
    // Starts as a non-null image, so isNull afterwards shows the callback delivered a null image.
    QImage got(1, 1, QImage::Format_RGB32);
    fetcher.fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/logo.png").arg(refused.port())), &receiver,
        [&](const QImage& image) {
            called = true;
            got = image;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, kWaitMs));
    EXPECT_TRUE(got.isNull());
}

TEST_F(Logos, ViewWithoutAFetcherShowsItsAltTextAndFetchesNothing)
{
    LogoView logo;
    logo.setAltText("EspaceNet");
    QSignalSpy done(&logo, &LogoView::documentComplete);
    logo.navigate(url("/logo.png"));
    // Checked without waiting: with no fetcher the view completes during navigate itself.
    ASSERT_EQ(done.count(), 1);
    EXPECT_FALSE(done.first().first().toBool());
    EXPECT_EQ(logo.text(), "EspaceNet");
}

TEST_F(Logos, LaterFetchReplacesAnEarlierOneStillRunning)
{
    brevant::ImageFetcher fetcher;
    LogoView logo;
    logo.setFetcher(&fetcher);
    logo.setAltText("Wipo");
    QSignalSpy done(&logo, &LogoView::documentComplete);
    logo.navigate(url("/slow.png"));
    // The second navigation starts while /slow.png is still blocked on the server.
    logo.navigate(url("/missing.png"));
    ASSERT_TRUE(done.wait(kWaitMs));
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetcher.running() == 0; }, kWaitMs));
    // A short extra wait gives a late callback from the first fetch time to arrive; the count must
    // stay at 1.
    QTest::qWait(20);
    EXPECT_EQ(done.count(), 1) << "the earlier fetch ended later and showed nothing";
    EXPECT_FALSE(logo.hasImage());
    EXPECT_EQ(logo.url(), url("/missing.png"));
}

TEST_F(Logos, ViewGoingFirstTakesItsFetchWithIt)
{
    brevant::ImageFetcher fetcher;
    auto logo = std::make_unique<LogoView>();
    logo->setFetcher(&fetcher);
    logo->navigate(url("/slow.png"));
    // Right after navigate the fetch counts as running.
    ASSERT_EQ(fetcher.running(), 1);
    // Destroying the view must end its fetch, which the running count shows.
    logo.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetcher.running() == 0; }, kWaitMs));
}

TEST_F(Logos, FetcherGoingFirstLeavesNoCallbackBehind)
{
    auto fetcher = std::make_unique<brevant::ImageFetcher>();
    LogoView logo;
    logo.setFetcher(fetcher.get());
    logo.setAltText("Wipo");
    QSignalSpy done(&logo, &LogoView::documentComplete);
    logo.navigate(url("/slow.png"));
    fetcher.reset();
    release = true;
    // Gives any stray callback from the destroyed fetcher 200 ms to show up.
    QTest::qWait(200);
    EXPECT_EQ(done.count(), 0);
    // A later navigation without the fetcher gives no picture, and no crash.
    logo.navigate(url("/logo.png"));
    // The test expects an immediate completion without a picture.
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(logo.hasImage());
}

// What a hostile logo server sends: endless or oversized answers, other types
// than pictures, and pictures that would unpack to a huge size. Each ends the
// fetch without a picture, and an endless answer is not read on.
TEST(HostileLogos, OnlySmallPicturesAreTaken)
{
    // Counts the bytes the endless provider has handed out.
    std::atomic<long long> endlessSent { 0 };
    std::atomic<bool> stop { false };
    brevant::test::LocalServer site;
    const std::string png = PngBytes();
    site.server().Get("/endless.png", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("image/png", [&](size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, 'x');
            // The provider also stops on its own after 256 MiB or once stop is set, so the test
            // ends whatever the client does.
            if (stop || endlessSent > (256LL << 20))
                return false;
            endlessSent += static_cast<long long>(chunk.size());
            return sink.write(chunk.data(), chunk.size());
        });
    });
    site.server().Get("/big.png", [&](const httplib::Request&, httplib::Response& res) {
        // A valid PNG followed by (1 << 20) + 1 = 1048577 zero bytes, one byte more than 1 MiB.
        res.set_content(png + std::string((1 << 20) + 1, '\0'), "image/png");
    });
    site.server().Get("/logo.svg", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>", "image/svg+xml");
    });
    site.server().Get("/untyped.png", [&](const httplib::Request&, httplib::Response& res) {
        // A valid PNG under a type that is not a picture type.
        res.set_content(png, "application/octet-stream");
    });
    site.server().Get("/wide.png", [](const httplib::Request&, httplib::Response& res) {
        // A 20000x1 one-bit image gives a small file whose width is the problem.
        QImage image(20000, 1, QImage::Format_Mono);
        image.fill(0);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        res.set_content(bytes.toStdString(), "image/png");
    });
    site.server().Get("/logo.png", [&](const httplib::Request&, httplib::Response& res) {
        // A type with a parameter after the picture type is still accepted.
        res.set_content(png, "image/png; charset=binary");
    });
    site.start();

    brevant::ImageFetcher fetcher;
    struct Case
    {
        const char* path;
        bool image;
    };
    for (const Case& c :
        { Case { "/endless.png", false }, Case { "/big.png", false }, Case { "/logo.svg", false },
            Case { "/untyped.png", false }, Case { "/wide.png", false }, Case { "/logo.png", true } }) {
        // Each case gets its own receiver for its callback.
        QObject receiver;
        bool called = false;
        QImage got;
        fetcher.fetch(QUrl(QString::fromStdString(site.url(c.path))), &receiver, [&](const QImage& image) {
            called = true;
            got = image;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, kWaitMs)) << c.path;
        EXPECT_EQ(!got.isNull(), c.image) << c.path;
    }
    // The endless answer was dropped soon after its first MiB.
    EXPECT_LT(endlessSent.load(), 64LL << 20);
    // Set before stopping the server so a provider still running returns false.
    stop = true;
    site.stop();
}

} // namespace
