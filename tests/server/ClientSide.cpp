#include "ClientSide.h"

#include "protocol/AnswerWriter.h"
#include "protocol/TextCodec.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <pugixml.hpp>
#include <stdexcept>
#include <strings.h>

namespace brevant::server::clientside {

namespace {

void element(std::string& out, const char* name, const std::string& value)
{
    if (value.empty())
        return;
    out += std::string("<") + name + ">";
    for (char c : value) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '\n':
            out += "\r\n";
            break;
        default:
            out += c;
        }
    }
    out += std::string("</") + name + ">";
}

void element(std::string& out, const char* name, int value)
{
    out += std::string("<") + name + ">" + std::to_string(value) + "</" + name + ">";
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void replaceAllNoCase(std::string& s, const std::string& from, const std::string& to)
{
    std::string l = lower(s), f = lower(from);
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t at = l.find(f, pos);
        if (at == std::string::npos)
            break;
        out += s.substr(pos, at - pos) + to;
        pos = at + from.size();
    }
    out += s.substr(pos);
    s = out;
}

void insertAfter(std::string& s, const std::string& anchor, const std::string& text)
{
    auto at = s.find(anchor);
    if (at != std::string::npos)
        s.insert(at + anchor.size(), text);
}

void insertBefore(std::string& s, const std::string& anchor, const std::string& text)
{
    auto at = s.find(anchor);
    if (at != std::string::npos)
        s.insert(at, text);
}

bool contains(const std::string& s, const std::string& t)
{
    return s.find(t) != std::string::npos;
}

pugi::xml_node child(pugi::xml_node parent, const char* name)
{
    for (auto c : parent.children())
        if (c.type() == pugi::node_element && strcasecmp(c.name(), name) == 0)
            return c;
    return {};
}

int integer(pugi::xml_node parent, const char* name)
{
    auto c = child(parent, name);
    if (!c)
        return INT_MIN;
    std::string v = c.child_value();
    size_t used = 0;
    int value = std::stoi(v, &used);
    if (used != v.size())
        throw std::runtime_error("Load XML Invalid integer value (" + v + ").");
    return value;
}

std::string text(pugi::xml_node parent, const char* name)
{
    return child(parent, name).child_value();
}

void readInto(ServiceAnswer& a, const std::string& doc)
{
    pugi::xml_document d;
    d.load_buffer(doc.data(), doc.size(), pugi::parse_default, pugi::encoding_utf8);
    auto rec = child(d.document_element(), "TKLEVResponse");
    if (!rec)
        return;
    a.statuscd = integer(rec, "statuscd");
    a.guid = text(rec, "guid");
    a.searchguid = text(rec, "searchguid");
    a.message = text(rec, "messagetext");
    a.messagetype = integer(rec, "messagetype");
    a.requestwebsiteid = integer(rec, "requestwebsiteid");
    a.searchtimes.clear();
    for (auto o : child(rec, "searchtimes").children("o"))
        a.searchtimes.push_back(SearchTime { text(o, "websitename"), integer(o, "websiteid"),
            static_cast<uint32_t>(integer(o, "averagetime")) });
    a.pending.clear();
    for (auto o : child(rec, "pendingimages").children("o"))
        a.pending.push_back(PendingItem { integer(o, "websiteid"), text(o, "imageguid"),
            text(o, "reportname"), integer(o, "status"), text(o, "date") });
    a.reports.clear();
    for (auto o : child(rec, "viewdownloadreports").children("o"))
        a.reports.push_back(ReportItem {
            text(o, "searchguid"), integer(o, "usersid"), text(o, "reportname"), text(o, "date") });
    a.searches.clear();
    for (auto o : child(rec, "viewmysearches").children("o"))
        a.searches.push_back(SearchItem { text(o, "websitename"), integer(o, "websiteid"), text(o, "title"),
            text(o, "abstract"), text(o, "body"), text(o, "searchguid"), text(o, "searchdate") });
    if (auto up = child(rec, "userprofile")) {
        Profile p;
        p.guid = text(up, "guid");
        p.firstname = text(up, "firstname");
        p.lastname = text(up, "lastname");
        p.username = text(up, "username");
        p.password = text(up, "password");
        p.notifyme = integer(up, "notifyme");
        a.userprofile = p;
    }
    a.reportDownloadPath = text(rec, "ReportDownloadPath");
}

} // namespace

std::string saveRequestXml(const ServiceRequest& r)
{
    std::string s = "<data PropFormat=\"node\"><TKLEVRequest>";
    element(s, "statuscd", r.statuscd);
    element(s, "requestwebsiteid", r.requestwebsiteid);
    element(s, "searchguid", r.searchguid);
    element(s, "reportname", r.reportname);
    element(s, "addpageurl", r.addpageurl);
    element(s, "patentno", r.patentno);
    element(s, "patenttitle", r.patenttitle);
    if (!r.searchlist.empty()) {
        s += "<searchlist>";
        for (const auto& e : r.searchlist) {
            s += "<o>";
            element(s, "websitename", e.websitename);
            element(s, "websiteid", e.websiteid);
            element(s, "title", e.title);
            element(s, "abstract", e.abstract);
            element(s, "body", e.body);
            element(s, "getimages", 0);
            s += "</o>";
        }
        s += "</searchlist>";
    }
    s += "<userprofile>";
    element(s, "guid", r.userprofile.guid);
    element(s, "firstname", r.userprofile.firstname);
    element(s, "lastname", r.userprofile.lastname);
    element(s, "username", r.userprofile.username);
    element(s, "password", r.userprofile.password);
    element(s, "notifyme", r.userprofile.notifyme);
    s += "</userprofile>";
    element(s, "imageguid", r.imageguid);
    s += "</TKLEVRequest></data>";
    return s;
}

std::string flattenSearchList(const std::string& xml)
{
    std::string s = xml;
    replaceAllNoCase(s, "<searchlist>", "");
    replaceAllNoCase(s, "</searchlist>", "");
    replaceAllNoCase(s, "<o>", "<searchlist>");
    replaceAllNoCase(s, "</o>", "</searchlist>");
    return s;
}

std::string urlEncode(const std::string& utf8)
{
    std::u16string units;
    for (size_t i = 0; i < utf8.size();) {
        auto b = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units += static_cast<char16_t>(0xD800 + (cp >> 10));
            units += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            units += static_cast<char16_t>(cp);
        }
    }
    std::string out;
    for (char16_t u : units) {
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
            out += static_cast<char>(u);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned>(u));
            out += buf;
        }
    }
    return out;
}

std::string encodeRequest(const ServiceRequest& r)
{
    std::string xml = saveRequestXml(r);
    if (r.statuscd == code::Search)
        xml = flattenSearchList(xml);
    return urlEncode(xml);
}

ServiceAnswer readAnswer(const std::string& body, std::string* rewrittenText)
{
    ServiceAnswer a;
    if (body.size() <= 4)
        return a;
    std::string s = win1252ToUtf8(inflateZlib(body));
    replaceAllNoCase(s, "klevresponse", "TKLEVResponse");
    replaceAllNoCase(s, "<message>", "<messagetext>");
    replaceAllNoCase(s, "</message>", "</messagetext>");
    s = "<data PropFormat=\"node\">" + s + "</data>";
    readInto(a, s);
    if (a.statuscd == 5 || a.statuscd == 22) {
        if (contains(s, "<viewdownloadreports>")) {
            replaceAllNoCase(s, "<viewdownloadreports>", "<o>");
            replaceAllNoCase(s, "</viewdownloadreports>", "</o>");
            insertAfter(s, "</messagetype>", "<viewdownloadreports>");
            insertBefore(s, "<viewmysearches>", "</viewdownloadreports>");
        }
        if (contains(s, "<viewmysearches>")) {
            replaceAllNoCase(s, "<viewmysearches>", "<o>");
            replaceAllNoCase(s, "</viewmysearches>", "</o>");
            if (contains(s, "</viewdownloadreports>"))
                insertAfter(s, "</viewdownloadreports>", "<viewmysearches>");
            else
                insertAfter(s, "</userprofile>", "<viewmysearches>");
            if (contains(s, "</pendingimages>"))
                insertBefore(s, "<pendingimages>", "</viewmysearches>");
            else
                insertBefore(s, "</TKLEVResponse>", "</viewmysearches>");
        }
        if (contains(s, "<pendingimages>")) {
            replaceAllNoCase(s, "<pendingimages>", "<o>");
            replaceAllNoCase(s, "</pendingimages>", "</o>");
            if (contains(s, "</viewmysearches>"))
                insertAfter(s, "</viewmysearches>", "<pendingimages>");
            insertBefore(s, "</TKLEVResponse>", "</pendingimages>");
        }
        readInto(a, s);
    } else if (a.statuscd == 9) {
        replaceAllNoCase(s, "<searchtimes>", "<o>");
        replaceAllNoCase(s, "</searchtimes>", "</o>");
        insertBefore(s, "<o>", "<searchtimes>");
        insertBefore(s, "<statuscd>", "</searchtimes>");
        readInto(a, s);
    }
    if (rewrittenText)
        *rewrittenText = s;
    return a;
}

} // namespace brevant::server::clientside
