// Query strings as the service receives them: decoding must never crash, and
// whatever a request carries must come back through an answer the way the
// tool reads it (the answer layout, the code page, zlib and the tool's own
// rewriting and reading).

#include "platform/text/CodePage.h"
#include "server/protocol/AnswerWriter.h"
#include "server/protocol/QueryText.h"
#include "server/protocol/RequestDecoder.h"
#include "service/AnswerReading.h"
#include "service/Exchange.h"
#include "service/KLEVRecords.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace brevant;
using namespace brevant::server;

namespace {

bool readable(const std::string& s)
{
    // The tool's rewriting renames "klevresponse" even inside values, and XML
    // reading turns line ends and control characters into something else.
    std::string lower;
    for (char c : s)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("klevresponse") != std::string::npos)
        return false;
    for (unsigned char c : s)
        if (c < 0x20)
            return false;
    return true;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view query(reinterpret_cast<const char*>(data), size);
    auto decoded = decodeRequest(query);
    auto* request = std::get_if<TKLEVRequest>(&decoded);
    if (!request)
        return 0;

    TKLEVResponse a;
    a.statuscd = 22;
    a.messagetext = request->reportname;
    a.userprofile = request->userprofile;
    a.viewdownloadreports.push_back(
        TViewDownloadReportsItem { request->searchguid, 1, request->reportname, request->patentno });
    for (const auto& e : request->searchlist)
        a.viewmysearches.push_back(
            TViewMySearchesItem { e.websitename, e.websiteid, e.title, e.abstract, e.body, "{S}", "d" });
    if (a.viewmysearches.empty())
        a.viewmysearches.push_back(TViewMySearchesItem { "USPTO", 0, "", "", "", "{S}", "d" });
    a.pendingimages.push_back(TPendingImageItem { 1, request->imageguid, request->reportname, 0, "d" });

    std::string text = brevant::Win1252ToUtf8(brevant::InflateAnswer(encodeAnswerBody(writeAnswerXml(a))));
    brevant::TKLEVResponse response;
    std::string rewritten = brevant::ReadAnswer(response, text);
    brevant::ReadAnswerLists(response, rewritten);

    auto through = [](const std::string& s) { return brevant::Win1252ToUtf8(brevant::Utf8ToWin1252(s)); };
    check(response.statuscd == 22);
    check(response.viewdownloadreports.size() == 1);
    check(response.viewmysearches.size() == a.viewmysearches.size());
    check(response.pendingimages.size() == 1);
    if (readable(request->reportname)) {
        check(response.messagetext == through(request->reportname));
        check(response.viewdownloadreports[0].reportname == through(request->reportname));
        check(response.pendingimages[0].reportname == through(request->reportname));
    }
    if (readable(request->userprofile.username))
        check(response.userprofile.username == through(request->userprofile.username));
    return 0;
}
