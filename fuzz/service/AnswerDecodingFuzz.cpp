// Any bytes as a decoded answer: the rewriting and both reads must end in a
// filled record or in the integer error, never in a crash, a hang or text that
// grows out of proportion to its input.
#include "StepwiseListRewrite.h"
#include "platform/text/CodePage.h"
#include "service/AnswerReading.h"
#include "service/KLEVXml.h"
#include "service/ResponseRewrite.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using namespace brevant;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void ExpectIntegerError(const XmlError& e)
{
    static constexpr char kPrefix[] = "Load XML Invalid integer value (";
    Check(std::strncmp(e.what(), kPrefix, sizeof kPrefix - 1) == 0);
}

template <class F> void Read(F&& read)
{
    try {
        read();
    } catch (const XmlError& e) {
        ExpectIntegerError(e);
    }
}

void DecodeAnswer(std::string_view decoded)
{
    TKLEVResponse response;
    std::string rewritten;
    Read([&] { ReadAnswer(response, decoded, rewritten); });
    Check(rewritten.size() <= decoded.size() + decoded.size() / 2 + 64);

    // Every second-read layout, whatever code the first read found.
    const std::string lists = RewriteListAnswer(rewritten);
    Check(lists == StepwiseListRewrite(rewritten));
    Check(lists.size() <= rewritten.size() + 128);
    Read([&] { LoadXML(response, lists); });
    const std::string times = RewriteSearchTimesAnswer(rewritten);
    Check(times.size() <= rewritten.size() + 32);
    Read([&] { LoadXML(response, times); });
    Read([&] { ReadAnswerLists(response, rewritten); });

    TKLEVRequest request;
    Read([&] { LoadXML(request, decoded); });
    const std::string flat = FlattenSearchList(decoded);
    Check(flat.size() <= decoded.size() * 4); // "<o>" grows to "<searchlist>"
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    DecodeAnswer(bytes);
    // The exchange decodes the answer from the ANSI code page first.
    const std::string utf8 = Win1252ToUtf8(bytes);
    Check(Utf8ToWin1252(utf8) == bytes);
    DecodeAnswer(utf8);
    return 0;
}
