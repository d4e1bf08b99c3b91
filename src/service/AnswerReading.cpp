#include "service/AnswerReading.h"

#include "service/KLEVXml.h"
#include "service/ResponseRewrite.h"

namespace brevant {

void ReadAnswer(TKLEVResponse& response, std::string_view decoded, std::string& text)
{
    text = RewriteAnswer(decoded);
    LoadXML(response, text);
}

std::string ReadAnswer(TKLEVResponse& response, std::string_view decoded)
{
    std::string text;
    ReadAnswer(response, decoded, text);
    return text;
}

bool ReadAnswerLists(TKLEVResponse& response, std::string& text)
{
    switch (response.statuscd) {
    case 5:
    case 22:
        text = RewriteListAnswer(text);
        break;
    case 9:
        text = RewriteSearchTimesAnswer(text);
        break;
    default:
        return false;
    }
    LoadXML(response, text);
    return true;
}

bool ReadAnswerLists(TKLEVResponse& response, std::string_view text)
{
    std::string kept(text);
    return ReadAnswerLists(response, kept);
}

} // namespace brevant
