// Decoding a large list answer (rewriting plus both reads) against a bare
// parse of the same text; the decoding should stay within a few parses.
#include "ListAnswer.h"
#include "service/AnswerReading.h"
#include "service/ResponseRewrite.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <string>

using namespace brevant;

namespace {

constexpr int kItems = 10000;

const std::string& Answer()
{
    static const std::string text = bench::ListAnswer({ kItems });
    return text;
}

void BM_BareParse(benchmark::State& state)
{
    const std::string& text = Answer();
    for (auto _ : state) {
        pugi::xml_document document;
        benchmark::DoNotOptimize(document.load_buffer(text.data(), text.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

void BM_DecodeListAnswer(benchmark::State& state)
{
    const std::string& text = Answer();
    for (auto _ : state) {
        TKLEVResponse response;
        std::string rewritten = ReadAnswer(response, text);
        ReadAnswerLists(response, rewritten);
        if (response.viewdownloadreports.size() != kItems || response.viewmysearches.size() != kItems
            || response.pendingimages.size() != kItems)
            std::abort();
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeListAnswer)->Unit(benchmark::kMillisecond);

// The parts, to see where the time goes.
void BM_RewriteAnswer(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RewriteAnswer(Answer()));
}
BENCHMARK(BM_RewriteAnswer)->Unit(benchmark::kMillisecond);

void BM_RewriteListAnswer(benchmark::State& state)
{
    const std::string rewritten = RewriteAnswer(Answer());
    for (auto _ : state)
        benchmark::DoNotOptimize(RewriteListAnswer(rewritten));
}
BENCHMARK(BM_RewriteListAnswer)->Unit(benchmark::kMillisecond);

} // namespace
