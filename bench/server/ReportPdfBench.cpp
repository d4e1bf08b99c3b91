// Four users print the same 40-page report at once: how long it takes, how
// big each document is, and how much memory (PSS, sampled) the process needs
// at its peak. Two kinds of page: a typical page (a bar, paragraphs with
// white between them, a drawing; 1280 x 3000) and a worst case of dense
// text from top to bottom (1280 x 6000). Each is captured three ways
// (printed:): as a screenshot (0: how every page was kept before pages were
// printed, and the fall-back), drawn as text and lines on PDF sheets (1),
// and as the same page in HTML printed by the browser engine (2), which is
// how pages are captured now.

#include "server/report/ReportPdfComposer.h"

#include <QBuffer>
#include <QColor>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QWebEnginePage>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace brevant::server;
namespace fs = std::filesystem;

namespace {

// Proportional set size of this process in KiB.
long pssKb()
{
    std::ifstream f("/proc/self/smaps_rollup");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("Pss:", 0) == 0)
            return std::atol(line.c_str() + 4);
    return 0;
}

// Draws the page's rows whose top lies in [top, bottom), shifted up by top.
void paintPage(QPainter& p, bool dense, int top, int bottom)
{
    const int height = dense ? 6000 : 3000;
    auto in = [&](int y) { return y >= top && y < bottom; };
    p.save();
    p.translate(0, -top);
    QFont f(QStringLiteral("sans-serif"));
    if (dense) {
        f.setPixelSize(14);
        p.setFont(f);
        for (int y = 20, n = 0; y < height; y += 18, ++n)
            if (in(y - 14))
                p.drawText(20, y,
                    QStringLiteral(
                        "%1 A drill bit with cooling channels, claim %2: the bit of claim 1 wherein the "
                        "channels open at the cutting edge and carry coolant to the work piece.")
                        .arg(n)
                        .arg(n % 40));
        if (in(100))
            p.fillRect(900, 100, 300, 200, QColor(0x33, 0x66, 0x99));
    } else {
        if (in(0)) {
            p.fillRect(0, 0, 1280, 70, QColor(0x1f, 0x3a, 0x60));
            f.setPixelSize(26);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(40, 45, QStringLiteral("Patent search"));
            p.setPen(Qt::black);
            p.drawText(160, 140, QStringLiteral("US 10,123,456 B2  Drill bit with cooling channels"));
        }
        f.setPixelSize(15);
        f.setBold(false);
        p.setFont(f);
        p.setPen(Qt::black);
        int y = 200;
        for (int i = 0; i < 12; ++i, y += 22)
            if (in(y - 15))
                p.drawText(160, y,
                    QStringLiteral(
                        "Abstract line %1: a drill bit whose body carries channels that bring coolant.")
                        .arg(i));
        if (in(y + 20)) {
            p.setPen(QPen(Qt::black, 2));
            p.drawRect(200, y + 20, 600, 500);
            p.drawEllipse(300, y + 80, 300, 300);
            p.setPen(Qt::black);
        }
        y += 600;
        for (int i = 0; i < 70; ++i, y += 22)
            if (i % 8 != 7 && in(y - 15))
                p.drawText(160, y,
                    QStringLiteral("%1. The bit of claim 1 wherein the channels open at the cutting edge.")
                        .arg(i));
        if (in(height - 100))
            p.fillRect(0, height - 100, 1280, 100, QColor(0xee, 0xee, 0xee));
    }
    p.restore();
}

std::string pagePng(bool dense)
{
    QImage image(1280, dense ? 6000 : 3000, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    paintPage(p, dense, 0, image.height());
    p.end();
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return png.toStdString();
}

// The same page printed on A4 sheets, 1280 pixels to the sheet's width.
std::string pagePdf(bool dense)
{
    const int height = dense ? 6000 : 3000;
    const int sheet = 1280 * 297 / 210;
    QByteArray pdf;
    QBuffer b(&pdf);
    b.open(QIODevice::WriteOnly);
    {
        QPdfWriter w(&b);
        w.setPageSize(QPageSize(QPageSize::A4));
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        w.setResolution(96);
        QPainter p(&w);
        p.scale(double(w.width()) / 1280, double(w.width()) / 1280);
        for (int top = 0; top < height; top += sheet) {
            if (top)
                w.newPage();
            paintPage(p, dense, top, top + sheet);
        }
    }
    return pdf.toStdString();
}

// The same page as HTML, printed by the browser engine as the capture
// engine prints one (A4, 10 mm margins).
std::string pageByEngine(bool dense)
{
    QString html = QStringLiteral("<html><body style='margin:0;font-family:sans-serif'>");
    if (dense) {
        html += QStringLiteral("<div style='float:right;width:300px;height:200px;margin-top:100px;"
                               "background:#336699'></div>");
        for (int n = 0; n < 6000 / 18; ++n)
            html += QStringLiteral(
                "<div style='font-size:14px;line-height:18px'>%1 A drill bit with cooling channels, claim "
                "%2: "
                "the bit of claim 1 wherein the channels open at the cutting edge and carry coolant to the "
                "work piece.</div>")
                        .arg(n)
                        .arg(n % 40);
    } else {
        html
            += QStringLiteral("<div style='background:#1f3a60;color:white;height:70px;font:bold 26px "
                              "sans-serif;padding-left:40px;line-height:70px'>Patent search</div>"
                              "<h1 style='font-size:26px;margin-left:160px'>US 10,123,456 B2  Drill bit with "
                              "cooling channels</h1><div style='margin-left:160px;font-size:15px;"
                              "line-height:22px'>");
        for (int i = 0; i < 12; ++i)
            html += QStringLiteral(
                "<div>Abstract line %1: a drill bit whose body carries channels that bring coolant.</div>")
                        .arg(i);
        html += QStringLiteral("<svg width='600' height='500' style='margin:20px 40px'><rect x='1' y='1' "
                               "width='598' height='498' fill='none' stroke='black' stroke-width='2'/>"
                               "<circle cx='250' cy='210' r='150' fill='none' stroke='black' "
                               "stroke-width='2'/></svg>");
        for (int i = 0; i < 70; ++i)
            html += i % 8 == 7 ? QStringLiteral("<div>&nbsp;</div>")
                               : QStringLiteral("<div>%1. The bit of claim 1 wherein the channels open at "
                                                "the cutting edge.</div>")
                                     .arg(i);
        html += QStringLiteral("</div><div style='background:#eeeeee;height:100px'></div>");
    }
    html += QStringLiteral("</body></html>");

    QWebEnginePage page;
    QEventLoop loop;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
    page.setHtml(html);
    loop.exec();
    QByteArray pdf;
    page.printToPdf(
        [&](const QByteArray& result) {
            pdf = result;
            loop.quit();
        },
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10)));
    loop.exec();
    return pdf.toStdString();
}

void BM_FourConcurrentPrints(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench_report_pdf";
    static char* argv[] = { name, nullptr };
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (::geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    static QGuiApplication& app = []() -> QGuiApplication& {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        static QGuiApplication a(argc, argv);
        return a;
    }();
    (void)app;

    const int printers = static_cast<int>(state.range(0));
    const bool dense = state.range(1) != 0;
    const int printed = static_cast<int>(state.range(2));
    const std::string png = printed == 2 ? pageByEngine(dense) : printed ? pagePdf(dense) : pagePng(dense);
    ReportPdfInput input;
    input.reportName = "Forty pages";
    input.date = "12/12/2026";
    for (int i = 1; i <= 40; ++i)
        input.pages.push_back(ReportPage { i, i, "https://patents.example/" + std::to_string(i),
            "US" + std::to_string(i), "Drill bit " + std::to_string(i), 2, "" });
    input.capture = [&png](int64_t) { return png; };
    ReportPdfComposer composer;
    fs::path dir = fs::temp_directory_path() / ("brevant-pdf-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    const long before = pssKb();
    std::atomic<long> peak { before };
    std::atomic<bool> sampling { true };
    std::thread sampler([&] {
        while (sampling) {
            long now = pssKb();
            if (now > peak)
                peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    for (auto _ : state) {
        std::vector<std::thread> threads;
        std::atomic<int> ok { 0 };
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < printers; ++i)
            threads.emplace_back([&, i] {
                std::string error;
                if (composer.compose(input, (dir / (std::to_string(i) + ".pdf")).string(), error))
                    ++ok;
            });
        for (auto& t : threads)
            t.join();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        state.counters["finished"] = ok.load();
        state.counters["pdf_mb"] = static_cast<double>(fs::file_size(dir / "0.pdf")) / (1 << 20);
    }
    sampling = false;
    sampler.join();
    fs::remove_all(dir);
    state.counters["capture_kb"] = static_cast<double>(png.size()) / 1024;
    state.counters["pss_before_mb"] = static_cast<double>(before) / 1024;
    state.counters["pss_peak_mb"] = static_cast<double>(peak.load()) / 1024;
}
BENCHMARK(BM_FourConcurrentPrints)
    ->ArgNames({ "printers", "dense", "printed" })
    ->Args({ 4, 0, 2 })
    ->Args({ 4, 1, 2 })
    ->Args({ 4, 0, 1 })
    ->Args({ 4, 1, 1 })
    ->Args({ 4, 0, 0 })
    ->Args({ 4, 1, 0 })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
