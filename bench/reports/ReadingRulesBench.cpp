// The reading rules run on every page load of a result browser; their cost
// must grow linearly with the page. Pages of 0.5, 5 and 50 MB: markers at the
// very end (every search crosses the whole page) and markers absent.
#include "platform/text/TextCodec.h"
#include "reports/ReadingRules.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char* const markers[] = {
    "<TITLE>United States Patent: 7,654,321</TITLE><B><FONT size=+1>Widget <I>holder</I></FONT></B>",
    "Publication number: EP1234567 (A1)\nPublication date: 2009 <H2 class=title>A widget</H2>",
    "<TITLE>(WO2009012345) SOME TITLE</TITLE>",
    "Patent number: 7654321\nFiling date: 2008 <TITLE>Widget holder - Google Patent Search</TITLE>",
    "<TITLE>United States Patent Application: 20080123456</TITLE><FONT size=+1>Widget</FONT>",
};

std::string page(size_t bytes, int websiteId, bool withMarkers)
{
    // Mostly markup-like filler, with "<" and ">" and partial marker
    // prefixes, so that searches keep stopping on candidate characters.
    static const std::string chunk = "<TD><TITL <FONT size=+2>Patent numbe Publication dat <H2 class=x> text "
                                     "lorem ipsum dolor sit amet</TD>\n";
    std::string text;
    text.reserve(bytes + 256);
    while (text.size() < bytes)
        text += chunk;
    text.resize(bytes);
    if (withMarkers)
        text += markers[websiteId];
    return text;
}

void readBoth(benchmark::State& state, bool withMarkers, bool utf16)
{
    const size_t bytes = static_cast<size_t>(state.range(0)) * 1024 * 1024 / 10;
    const int id = static_cast<int>(state.range(1));
    const std::string text = page(bytes, id, withMarkers);
    const std::u16string units = brevant::utf8ToUtf16(text, brevant::LoneSurrogate::Keep);
    for (auto _ : state) {
        if (utf16) {
            const std::u16string number = brevant::ExtractPatentNumber(std::u16string_view(units), id);
            benchmark::DoNotOptimize(brevant::ExtractPatentTitle(std::u16string_view(units), id, number));
        } else {
            const std::string number = brevant::ExtractPatentNumber(text, id);
            benchmark::DoNotOptimize(brevant::ExtractPatentTitle(text, id, number));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_MarkersAtEndUtf16(benchmark::State& state)
{
    readBoth(state, true, true);
}
void BM_MarkersAbsentUtf16(benchmark::State& state)
{
    readBoth(state, false, true);
}
void BM_MarkersAtEndUtf8(benchmark::State& state)
{
    readBoth(state, true, false);
}

// Sizes in tenths of a megabyte: 0.5, 5 and 50 MB; every website id.
void sizesAndIds(benchmark::internal::Benchmark* b)
{
    for (int id = 0; id <= 4; ++id)
        for (int tenths : { 5, 50, 500 })
            b->Args({ tenths, id });
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_MarkersAtEndUtf16)->Apply(sizesAndIds);
BENCHMARK(BM_MarkersAbsentUtf16)->Apply(sizesAndIds);
BENCHMARK(BM_MarkersAtEndUtf8)->Apply(sizesAndIds);

} // namespace
