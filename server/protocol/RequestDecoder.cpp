#include "protocol/RequestDecoder.h"

#include "protocol/TextCodec.h"

#include <charconv>
#include <pugixml.hpp>
#include <strings.h>

namespace brevant::server {

std::string websiteName(int websiteId)
{
    switch (websiteId) {
    case 0:
        return "USPTO";
    case 1:
        return "EspaceNet";
    case 2:
        return "Wipo";
    case 3:
        return "Google Patents";
    case 4:
        return "USPTO Applications";
    default:
        return {};
    }
}

namespace {

bool sameName(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

pugi::xml_node child(pugi::xml_node parent, const char* name)
{
    for (auto c : parent.children())
        if (c.type() == pugi::node_element && sameName(c.name(), name))
            return c;
    return {};
}

struct Reader
{
    std::string error;

    void text(pugi::xml_node parent, const char* name, std::string& out)
    {
        if (auto c = child(parent, name))
            out = c.child_value();
    }

    void integer(pugi::xml_node parent, const char* name, int& out)
    {
        auto c = child(parent, name);
        if (!c || !error.empty())
            return;
        std::string_view v = c.child_value();
        int value = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
        if (v.empty() || ec != std::errc() || end != v.data() + v.size())
            error = "The field " + std::string(name) + " holds \"" + std::string(v)
                + "\", which is not a number.";
        else
            out = value;
    }

    SearchEntry entry(pugi::xml_node item)
    {
        SearchEntry e;
        text(item, "websitename", e.websitename);
        integer(item, "websiteid", e.websiteid);
        text(item, "title", e.title);
        text(item, "abstract", e.abstract);
        text(item, "body", e.body);
        return e;
    }
};

} // namespace

std::variant<ServiceRequest, DecodeError> parseRequestDocument(std::string_view xml)
{
    pugi::xml_document doc;
    auto parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return DecodeError { std::string("The request is not a well-formed document: ")
            + parsed.description() };
    auto root = doc.document_element();
    if (!sameName(root.name(), "data"))
        return DecodeError { "The request document has no data element." };
    auto rec = child(root, "TKLEVRequest");
    if (!rec)
        return DecodeError { "The request document has no request element." };

    ServiceRequest r;
    Reader rd;
    rd.integer(rec, "statuscd", r.statuscd);
    if (!child(rec, "statuscd") && rd.error.empty())
        rd.error = "The request has no action code.";
    rd.integer(rec, "requestwebsiteid", r.requestwebsiteid);
    rd.text(rec, "searchguid", r.searchguid);
    rd.text(rec, "reportname", r.reportname);
    rd.text(rec, "addpageurl", r.addpageurl);
    rd.text(rec, "patentno", r.patentno);
    rd.text(rec, "patenttitle", r.patenttitle);
    for (auto c : rec.children()) {
        if (c.type() != pugi::node_element || !sameName(c.name(), "searchlist"))
            continue;
        bool nested = false;
        for (auto o : c.children("o")) {
            nested = true;
            r.searchlist.push_back(rd.entry(o));
        }
        if (!nested && c.first_child().type() == pugi::node_element)
            r.searchlist.push_back(rd.entry(c));
    }
    if (auto up = child(rec, "userprofile")) {
        rd.text(up, "guid", r.userprofile.guid);
        rd.text(up, "firstname", r.userprofile.firstname);
        rd.text(up, "lastname", r.userprofile.lastname);
        rd.text(up, "username", r.userprofile.username);
        rd.text(up, "password", r.userprofile.password);
        rd.integer(up, "notifyme", r.userprofile.notifyme);
    }
    rd.text(rec, "imageguid", r.imageguid);
    if (!rd.error.empty())
        return DecodeError { rd.error };
    return r;
}

std::variant<ServiceRequest, DecodeError> decodeRequest(std::string_view query)
{
    auto text = decodeQueryText(query);
    if (!text)
        return DecodeError { "The request is not correctly percent-encoded." };
    return parseRequestDocument(*text);
}

} // namespace brevant::server
