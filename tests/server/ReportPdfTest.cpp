// Report PDFs from captures: every captured page is in the document, a
// tall screenshot runs over several sheets, a long report of screenshot-like
// pages stays a few megabytes rather than hundreds, and printed pages and
// screenshots share one document with a cover and an outline.

#include "ReportReading.h"
#include "server/protocol/Messages.h"
#include "server/report/ReportPdfComposer.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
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

// A page as the engine prints it: real text, on A4 sheets.
std::string printedPdf(const QStringList& sheets)
{
    QByteArray pdf;
    QBuffer b(&pdf);
    b.open(QIODevice::WriteOnly);
    {
        QPdfWriter w(&b);
        w.setPageSize(QPageSize(QPageSize::A4));
        QPainter p(&w);
        QFont f(QStringLiteral("sans-serif"));
        f.setPointSize(14);
        p.setFont(f);
        for (int i = 0; i < sheets.size(); ++i) {
            if (i)
                w.newPage();
            p.drawText(QRect(0, 0, w.width(), w.height()), Qt::AlignLeft | Qt::TextWordWrap, sheets[i]);
        }
    }
    return pdf.toStdString();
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
    EXPECT_EQ(sheetCount(dir / "r.pdf"), 41);
    EXPECT_EQ(outline(dir / "r.pdf").size(), 40u);
    // A screenshot drawn as it was captured would take megabytes a page.
    EXPECT_LT(pdf.size(), 8u << 20) << pdf.size();
}

TEST_F(ReportPdf, TallAndTransparentCapturesArePrinted)
{
    std::string error;
    ASSERT_TRUE(composer.compose(report(1, capturePng(6000)), (dir / "tall.pdf").string(), error)) << error;
    // 6,000 pixels at the width of an A4 sheet: four or five sheets after the cover.
    int tall = sheetCount(dir / "tall.pdf");
    EXPECT_GE(tall, 1 + 4);
    EXPECT_LE(tall, 1 + 6);

    ASSERT_TRUE(composer.compose(report(2, capturePng(900, true)), (dir / "alpha.pdf").string(), error));
    EXPECT_EQ(sheetCount(dir / "alpha.pdf"), 3);
}

TEST_F(ReportPdf, PrintedPagesAndScreenshotsShareOneDocumentWithACoverAndAnOutline)
{
    ReportPdfInput in;
    in.reportName = "Cooling channels";
    in.accountName = "Ann Lee";
    in.date = "12/12/2026";
    in.pages = {
        ReportPage { 11, 1, "https://a.example/1", "US1234567", "Drill bit", 2, "", 1 },
        // Captured before pages were printed: a screenshot.
        ReportPage { 12, 2, "https://a.example/2", "EP7654321", "Old capture", 2, "", 0 },
        ReportPage { 13, 3, "https://a.example/3", "", "Late", 0, "", 2 },
        ReportPage { 14, 4, "https://a.example/4", "WO2020123", "Two sheets", 2, "", 4 },
    };
    const std::string png = capturePng(600);
    in.capture = [&](int64_t id) {
        if (id == 11)
            return printedPdf({ "Zanzibar quokka first page" });
        if (id == 12)
            return png;
        return printedPdf({ "Xylophone sheet one", "Marmalade sheet two" });
    };
    std::string error;
    ASSERT_TRUE(composer.compose(in, (dir / "mixed.pdf").string(), error)) << error;

    EXPECT_EQ(sheetCount(dir / "mixed.pdf"), 1 + 1 + 1 + 2);
    EXPECT_EQ(documentTitle(dir / "mixed.pdf"), "Cooling channels");
    const std::string text = pdfText(dir / "mixed.pdf");
    // The cover, then each page's own text in the order of the report.
    auto at = positions(text,
        { "Cooling channels", "Ann Lee", "3 captured pages", "Zanzibar", "Page 2: Old capture", "Xylophone",
            "Marmalade" });
    for (size_t i = 0; i < at.size(); ++i) {
        ASSERT_NE(at[i], std::string::npos) << i << "\n" << text;
        if (i) {
            EXPECT_LT(at[i - 1], at[i]) << i;
        }
    }
    auto entries = outline(dir / "mixed.pdf");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].title, "US1234567 Drill bit - " + websiteName(1));
    EXPECT_EQ(entries[0].sheet, 1);
    EXPECT_EQ(entries[1].title, "EP7654321 Old capture - " + websiteName(0));
    EXPECT_EQ(entries[1].sheet, 2);
    EXPECT_EQ(entries[2].title, "WO2020123 Two sheets - " + websiteName(4));
    EXPECT_EQ(entries[2].sheet, 3);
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
