// Cost of bringing up the main window: loading its stored layout and running
// its start-up, on fake browsers (no browser engine starts at start-up), and
// of the dialogs it asks questions with.

#include "platform/browser/FakeWebBrowser.h"
#include "ui/KLEVForm.h"
#include "ui/KLEVMsgDlgForm.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

void BM_FormCreateAndDestroy(benchmark::State& state)
{
    brevant::FakeBrowserFactory browsers;
    for (auto _ : state) {
        auto form = std::make_unique<TPluginTestForm>(nullptr, nullptr);
        benchmark::DoNotOptimize(form.get());
    }
}
BENCHMARK(BM_FormCreateAndDestroy)->Unit(benchmark::kMillisecond);

void BM_FormFirstPaint(benchmark::State& state)
{
    brevant::FakeBrowserFactory browsers;
    for (auto _ : state) {
        TPluginTestForm form(nullptr, nullptr);
        form.resize(984, 840);
        QPixmap picture = form.grab();
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_FormFirstPaint)->Unit(benchmark::kMillisecond);

void BM_ConfirmDialogCreate(benchmark::State& state)
{
    for (auto _ : state) {
        TfrmKLEVDialog dialog(nullptr);
        benchmark::DoNotOptimize(&dialog);
    }
}
BENCHMARK(BM_ConfirmDialogCreate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
