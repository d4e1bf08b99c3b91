// Four users print the same 40-page report at once: how long it takes and
// how much memory the process needs at its peak. Each capture is a full-size
// page (1280 x 6000 pixels of text).

#include "server/capture/ReportPdfComposer.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>

using namespace brevant::server;

namespace {

double peakRssMb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::string pagePng()
{
    QImage image(1280, 6000, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont f(QStringLiteral("sans-serif"));
    f.setPixelSize(14);
    p.setFont(f);
    for (int y = 20, n = 0; y < 6000; y += 18, ++n)
        p.drawText(20, y,
            QStringLiteral("%1 A drill bit with cooling channels, claim %2: the bit of claim 1 wherein the "
                           "channels open at the cutting edge and carry coolant to the work piece.")
                .arg(n)
                .arg(n % 40));
    p.fillRect(900, 100, 300, 200, QColor(0x33, 0x66, 0x99));
    p.end();
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return png.toStdString();
}

void BM_FourConcurrentPrints(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench_report_pdf";
    static char* argv[] = { name, nullptr };
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(argc, argv);

    const int printers = static_cast<int>(state.range(0));
    const std::string png = pagePng();
    ReportPdfInput input;
    input.reportName = "Forty pages";
    input.date = "12/12/2026";
    for (int i = 1; i <= 40; ++i)
        input.pages.push_back(ReportPage { i, i, "https://patents.example/" + std::to_string(i),
            "US" + std::to_string(i), "Drill bit " + std::to_string(i), 2, "" });
    input.capture = [&png](int64_t) { return png; };
    ReportPdfComposer composer;

    double before = peakRssMb();
    for (auto _ : state) {
        std::vector<std::thread> threads;
        std::atomic<int> ok { 0 };
        std::atomic<size_t> bytes { 0 };
        for (int i = 0; i < printers; ++i)
            threads.emplace_back([&] {
                std::string error;
                if (auto pdf = composer.compose(input, error)) {
                    ++ok;
                    bytes = pdf->size();
                }
            });
        for (auto& t : threads)
            t.join();
        state.counters["finished"] = ok.load();
        state.counters["pdf_mb"] = static_cast<double>(bytes.load()) / (1 << 20);
    }
    state.counters["png_kb"] = static_cast<double>(png.size()) / 1024;
    state.counters["rss_before_mb"] = before;
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_FourConcurrentPrints)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
