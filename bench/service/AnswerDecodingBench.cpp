// Decoding a large list answer (rewriting plus both reads) against a bare
// parse of the same text; the decoding should stay within a few parses.
#include "service/AnswerReading.h"
#include "service/ResponseRewrite.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <string>

using namespace brevant;

namespace {

constexpr int kItems = 10000;

std::string ListAnswer()
{
    std::string text
        = "<klevresponse><statuscd>22</statuscd><guid>{6F9619FF-8B86-D011-B42D-00C04FC964FF}</guid>"
          "<message>Your lists are up to date.</message>"
          "<userprofile><guid>{6F9619FF-8B86-D011-B42D-00C04FC964FF}</guid><firstname>Ann</firstname>"
          "<lastname>Lee</lastname><username>ann@example.com</username><password>secret</password>"
          "<notifyme>1</notifyme></userprofile><messagetype>0</messagetype>";
    for (int i = 0; i < kItems; ++i) {
        const std::string n = std::to_string(i);
        text += "<viewdownloadreports><searchguid>{6F9619FF-8B86-D011-B42D-" + n
            + "}</searchguid><usersid>42</usersid><reportname>Report number " + n
            + "</reportname><date>03/04/2024</date></viewdownloadreports>";
    }
    for (int i = 0; i < kItems; ++i) {
        const std::string n = std::to_string(i);
        text += "<viewmysearches><websitename>Google "
                "Patents</websitename><websiteid>3</websiteid><title>pump and "
                "valve "
            + n
            + "</title><abstract>fluid</abstract><body>pressure not "
              "vacuum</body><searchguid>{6F9619FF-8B86-D011-"
            + n + "}</searchguid><searchdate>03/04/2024</searchdate></viewmysearches>";
    }
    for (int i = 0; i < kItems; ++i) {
        const std::string n = std::to_string(i);
        text += "<pendingimages><websiteid>1</websiteid><imageguid>{6F9619FF-8B86-D011-B42D-" + n
            + "}</imageguid><reportname>Report number " + n
            + "</reportname><status>0</status><date>04/03/2024</date></pendingimages>";
    }
    text += "</klevresponse>";
    return text;
}

const std::string& Answer()
{
    static const std::string text = ListAnswer();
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
