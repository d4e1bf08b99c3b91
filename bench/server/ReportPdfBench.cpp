// Four users print the same 40-page report at once: how long it takes, how
// big each document is, and how much memory (PSS, sampled) the process needs
// at its peak. Two kinds of capture: a typical page (a bar, paragraphs with
// white between them, a drawing; 1280 x 3000) and a worst case of dense
// text from top to bottom (1280 x 6000).

#include "server/report/ReportPdfComposer.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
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

std::string pagePng(bool dense)
{
    const int height = dense ? 6000 : 3000;
    QImage image(1280, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont f(QStringLiteral("sans-serif"));
    if (dense) {
        f.setPixelSize(14);
        p.setFont(f);
        for (int y = 20, n = 0; y < height; y += 18, ++n)
            p.drawText(20, y,
                QStringLiteral(
                    "%1 A drill bit with cooling channels, claim %2: the bit of claim 1 wherein the "
                    "channels open at the cutting edge and carry coolant to the work piece.")
                    .arg(n)
                    .arg(n % 40));
        p.fillRect(900, 100, 300, 200, QColor(0x33, 0x66, 0x99));
    } else {
        p.fillRect(0, 0, 1280, 70, QColor(0x1f, 0x3a, 0x60));
        f.setPixelSize(26);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(40, 45, QStringLiteral("Patent search"));
        p.setPen(Qt::black);
        p.drawText(160, 140, QStringLiteral("US 10,123,456 B2  Drill bit with cooling channels"));
        f.setPixelSize(15);
        f.setBold(false);
        p.setFont(f);
        int y = 200;
        for (int i = 0; i < 12; ++i, y += 22)
            p.drawText(160, y,
                QStringLiteral(
                    "Abstract line %1: a drill bit whose body carries channels that bring coolant.")
                    .arg(i));
        p.setPen(QPen(Qt::black, 2));
        p.drawRect(200, y + 20, 600, 500);
        p.drawEllipse(300, y + 80, 300, 300);
        y += 600;
        for (int i = 0; i < 70; ++i, y += 22)
            if (i % 8 != 7)
                p.drawText(160, y,
                    QStringLiteral("%1. The bit of claim 1 wherein the channels open at the cutting edge.")
                        .arg(i));
        p.fillRect(0, height - 100, 1280, 100, QColor(0xee, 0xee, 0xee));
    }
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
    const bool dense = state.range(1) != 0;
    const std::string png = pagePng(dense);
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
    state.counters["png_kb"] = static_cast<double>(png.size()) / 1024;
    state.counters["pss_before_mb"] = static_cast<double>(before) / 1024;
    state.counters["pss_peak_mb"] = static_cast<double>(peak.load()) / 1024;
}
BENCHMARK(BM_FourConcurrentPrints)
    ->ArgNames({ "printers", "dense" })
    ->Args({ 4, 0 })
    ->Args({ 4, 1 })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
