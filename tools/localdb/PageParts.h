#pragma once

// What the stand-in pages of both profiles share: the inventions they list,
// and small helpers to write HTML.

#include <httplib.h>

#include <array>
#include <string>
#include <string_view>

namespace brevant::localdb {

struct Patent
{
    const char* number; // as the database writes it
    const char* title;
    const char* abstract;
};

// The same few inventions appear in every database, under its own numbering.
inline constexpr std::array<const char*, 3> kAbstracts {
    "An axial flux electric motor has a stator between two rotor discs; coolant channels in the stator "
    "carry the heat of the windings away.",
    "A generator whose rotor spins on magnetic bearings, so that it needs no lubrication and runs at "
    "high speed without wear.",
    "A controller for a brushless motor estimates the rotor position from the back electromotive force "
    "and needs no position sensor.",
};

inline std::string escape(std::string_view text)
{
    std::string out;
    for (char c : text) {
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
        default:
            out += c;
        }
    }
    return out;
}

inline std::string percentEncoded(std::string_view text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '(' || c == ')')
            out += char(c);
        else
            out += { '%', hex[c >> 4], hex[c & 15] };
    }
    return out;
}

inline void sendHtml(httplib::Response& res, const std::string& html)
{
    res.set_content(html, "text/html; charset=utf-8");
}

inline constexpr const char* kStyle
    = "<style>body{font-family:sans-serif;margin:16px;color:#222}"
      "td{padding:2px 8px;vertical-align:top}.note{color:#666;font-size:small}</style>";

inline void notFound(httplib::Response& res)
{
    res.status = 404;
    sendHtml(res, "<html><body><p>No such document.</p></body></html>");
}

// The current profile's pages (CurrentDatabases.cpp). Google Patents
// searches on the site's root, "/?q=", which addRoutes shares with its index.
void addCurrentRoutes(httplib::Server& server);
std::string currentGoogleList(const httplib::Request& req);

} // namespace brevant::localdb
