// Report PDFs drawn from real captures: every captured page is in the
// document, a tall capture runs over several sheets, and a long report of
// screenshot-like pages stays a few megabytes rather than hundreds.

#include "server/report/ReportPdfComposer.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

using namespace brevant::server;
namespace fs = std::filesystem;

namespace {

// A web page as the capture engine sees one: a coloured bar, a heading,
// paragraphs of text with some white between them, a line drawing.
std::string capturePng(int height, bool withAlpha = false)
{
    QImage image(1280, height, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(withAlpha ? QColor(0, 0, 0, 0) : QColor(Qt::white));
    QPainter p(&image);
    p.fillRect(0, 0, 1280, 70, QColor(0x1f, 0x3a, 0x60));
    QFont f(QStringLiteral("sans-serif"));
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(Qt::black);
    for (int y = 120, n = 0; y < height - 40; y += 22, ++n) {
        if (n % 9 == 8)
            continue;
        p.drawText(160, y,
            QStringLiteral("%1. The bit of claim 1 wherein the channels open at the cutting edge.").arg(n));
    }
    p.setPen(QPen(Qt::black, 2));
    p.drawEllipse(900, 150, 250, 250);
    p.end();
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return png.toStdString();
}

std::string readAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Sheets in a PDF as the writer lays them out: one page object each.
int sheetCount(const std::string& pdf)
{
    int n = 0;
    for (auto at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        n += pdf.compare(at, 12, "/Type /Pages") != 0;
    return n;
}

ReportPdfInput report(int pages, const std::string& png)
{
    ReportPdfInput in;
    in.reportName = "Drill bits";
    in.date = "12/12/2026";
    for (int i = 1; i <= pages; ++i)
        in.pages.push_back(ReportPage { i, i, "https://patents.example/" + std::to_string(i),
            "US" + std::to_string(i), "Drill bit " + std::to_string(i), 2, "" });
    in.capture = [png](int64_t) { return png; };
    return in;
}

int appArgc = 1;
char appName[] = "test_server_report_pdf";
char* appArgv[] = { appName, nullptr };

class ReportPdf : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("brevant-pdf-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Text needs the application's fonts; it goes before the test ends, while
    // Qt's threads still run.
    QGuiApplication app { appArgc, appArgv };
    fs::path dir;
    ReportPdfComposer composer;
};

TEST_F(ReportPdf, FortyPagesAreAllThereAndTheDocumentStaysSmall)
{
    // Each capture fits one sheet: a cover and forty sheets.
    auto in = report(40, capturePng(1200));
    // Pages without a capture are listed on the cover, not drawn.
    in.pages.push_back(ReportPage { 41, 41, "https://patents.example/late", "", "", 0, "" });
    in.pages.push_back(ReportPage { 42, 42, "https://patents.example/gone", "", "", 1, "" });
    std::string error;
    ASSERT_TRUE(composer.compose(in, (dir / "r.pdf").string(), error)) << error;
    auto pdf = readAll(dir / "r.pdf");
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
    EXPECT_EQ(sheetCount(pdf), 41);
    // A screenshot drawn as it was captured would take megabytes a page.
    EXPECT_LT(pdf.size(), 8u << 20) << pdf.size();
}

TEST_F(ReportPdf, TallAndTransparentCapturesArePrinted)
{
    std::string error;
    ASSERT_TRUE(composer.compose(report(1, capturePng(6000)), (dir / "tall.pdf").string(), error)) << error;
    // 6,000 pixels at the width of an A4 sheet: four or five sheets after the cover.
    int tall = sheetCount(readAll(dir / "tall.pdf"));
    EXPECT_GE(tall, 1 + 4);
    EXPECT_LE(tall, 1 + 6);

    ASSERT_TRUE(composer.compose(report(2, capturePng(900, true)), (dir / "alpha.pdf").string(), error));
    EXPECT_EQ(sheetCount(readAll(dir / "alpha.pdf")), 3);
}

TEST_F(ReportPdf, UnwritablePathIsAnError)
{
    std::string error;
    EXPECT_FALSE(
        composer.compose(report(1, capturePng(600)), (dir / "no/such/folder/r.pdf").string(), error));
    EXPECT_FALSE(error.empty());
}

TEST(ReportPdfImages, ScreenshotsKeepTheirSizeAndPhotographsShrinkToTheSheet)
{
    QImage shot(1280, 100, QImage::Format_ARGB32);
    shot.fill(QColor(0x1f, 0x3a, 0x60, 255));
    bool lossless = false;
    // Few bits a pixel: a screenshot, kept sharp at its size, colours rounded
    // to within 8 of 255.
    QImage out = ReportPdfComposer::printable(shot, 1280 * 100 / 8, 1000, lossless);
    EXPECT_TRUE(lossless);
    EXPECT_EQ(out.width(), 1280);
    EXPECT_FALSE(out.hasAlphaChannel());
    QColor c = out.pixelColor(10, 10);
    EXPECT_LE(std::abs(c.red() - 0x1f), 8);
    EXPECT_LE(std::abs(c.blue() - 0x60), 8);
    // Many bits a pixel: photographs, as JPEG at the printed width.
    out = ReportPdfComposer::printable(shot, 1280 * 100 * 2, 1000, lossless);
    EXPECT_FALSE(lossless);
    EXPECT_EQ(out.width(), 1000);
}

} // namespace
