#include "protocol/AnswerWriter.h"

#include "protocol/TextCodec.h"

#include <stdexcept>
#include <zlib.h>

namespace brevant::server {

namespace {

class Out
{
public:
    void open(const char* name)
    {
        s += '<';
        s += name;
        s += '>';
    }
    void close(const char* name)
    {
        s += "</";
        s += name;
        s += '>';
    }
    void text(const char* name, const std::string& value)
    {
        if (value.empty())
            return;
        open(name);
        for (char c : value) {
            switch (c) {
            case '&':
                s += "&amp;";
                break;
            case '<':
                s += "&lt;";
                break;
            case '>':
                s += "&gt;";
                break;
            case '"':
                s += "&quot;";
                break;
            case '\'':
                s += "&apos;";
                break;
            default:
                s += c;
            }
        }
        close(name);
    }
    void number(const char* name, long long value)
    {
        open(name);
        s += std::to_string(value);
        close(name);
    }
    std::string s;
};

} // namespace

std::string writeAnswerXml(const ServiceAnswer& a)
{
    Out o;
    o.open("klevresponse");
    for (const auto& t : a.searchtimes) {
        o.open("searchtimes");
        o.text("websitename", t.websitename);
        o.number("websiteid", t.websiteid);
        o.number("averagetime", t.averagetime);
        o.close("searchtimes");
    }
    o.number("statuscd", a.statuscd);
    o.text("guid", a.guid);
    o.text("searchguid", a.searchguid);
    o.text("message", a.message);
    o.number("requestwebsiteid", a.requestwebsiteid);
    o.text("ReportDownloadPath", a.reportDownloadPath);
    if (a.userprofile) {
        const auto& p = *a.userprofile;
        o.open("userprofile");
        o.text("guid", p.guid);
        o.text("firstname", p.firstname);
        o.text("lastname", p.lastname);
        o.text("username", p.username);
        o.text("password", p.password);
        o.number("notifyme", p.notifyme);
        o.close("userprofile");
    }
    o.number("messagetype", a.messagetype);
    for (const auto& r : a.reports) {
        o.open("viewdownloadreports");
        o.text("searchguid", r.searchguid);
        o.number("usersid", r.usersid);
        o.text("reportname", r.reportname);
        o.text("date", r.date);
        o.close("viewdownloadreports");
    }
    for (const auto& s : a.searches) {
        o.open("viewmysearches");
        o.text("websitename", s.websitename);
        o.number("websiteid", s.websiteid);
        o.text("title", s.title);
        o.text("abstract", s.abstract);
        o.text("body", s.body);
        o.text("searchguid", s.searchguid);
        o.text("searchdate", s.searchdate);
        o.close("viewmysearches");
    }
    for (const auto& p : a.pending) {
        o.open("pendingimages");
        o.number("websiteid", p.websiteid);
        o.text("imageguid", p.imageguid);
        o.text("reportname", p.reportname);
        o.number("status", p.status);
        o.text("date", p.date);
        o.close("pendingimages");
    }
    o.close("klevresponse");
    return std::move(o.s);
}

std::string encodeAnswerBody(std::string_view xml)
{
    std::string text = utf8ToWin1252(xml);
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
        reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK)
        throw std::runtime_error("compressing an answer failed");
    out.resize(size);
    return out;
}

std::string inflateZlib(std::string_view body, size_t maxOut)
{
    z_stream zs {};
    if (inflateInit(&zs) != Z_OK)
        throw std::runtime_error("inflate init failed");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    zs.avail_in = static_cast<uInt>(body.size());
    std::string out;
    char buf[16384];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            throw std::runtime_error("broken zlib stream");
        }
        out.append(buf, sizeof buf - zs.avail_out);
        if (out.size() > maxOut) {
            inflateEnd(&zs);
            throw std::runtime_error("inflated answer too large");
        }
        if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            inflateEnd(&zs);
            throw std::runtime_error("truncated zlib stream");
        }
    }
    inflateEnd(&zs);
    return out;
}

} // namespace brevant::server
