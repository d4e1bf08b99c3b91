#include "service/AnswerReading.h"

#include "service/KLEVXml.h"
#include "service/ResponseRewrite.h"

namespace brevant {

std::string ReadAnswer(TKLEVResponse& response, std::string_view decoded)
{
    std::string rewritten = RewriteAnswer(decoded);
    LoadXML(response, rewritten);
    return rewritten;
}

bool ReadAnswerLists(TKLEVResponse& response, std::string_view rewritten)
{
    switch (response.statuscd) {
    case 5:
    case 22:
        LoadXML(response, RewriteListAnswer(rewritten));
        return true;
    case 9:
        LoadXML(response, RewriteSearchTimesAnswer(rewritten));
        return true;
    default:
        return false;
    }
}

} // namespace brevant
