#include "ClientSide.h"

#include "platform/text/CodePage.h"
#include "search/UrlEncode.h"
#include "server/protocol/AnswerWriter.h"
#include "service/AnswerReading.h"
#include "service/Exchange.h"
#include "service/KLEVXml.h"
#include "service/ResponseRewrite.h"

namespace brevant::server::clientside {

std::string saveRequestXml(const TKLEVRequest& r)
{
    return SaveXML(r);
}

std::string flattenSearchList(const std::string& xml)
{
    return FlattenSearchList(xml);
}

std::string urlEncode(const std::string& utf8)
{
    return URLEncode(std::string_view(utf8));
}

std::string encodeRequest(const TKLEVRequest& r)
{
    std::string xml = saveRequestXml(r);
    if (r.statuscd == code::Search)
        xml = flattenSearchList(xml);
    return urlEncode(xml);
}

TKLEVResponse readAnswer(const std::string& body)
{
    TKLEVResponse a;
    if (body.size() <= 4)
        return a;
    std::string text;
    ReadAnswer(a, Win1252ToUtf8(brevant::InflateAnswer(body)), text);
    ReadAnswerLists(a, text);
    return a;
}

} // namespace brevant::server::clientside
