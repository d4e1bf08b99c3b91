#include "LocalDatabases.h"
#include "PageParts.h"

#include <httplib.h>

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace brevant::localdb {

namespace {

constexpr std::array<Patent, 3> kUspto {
    { { "7,654,321", "Axial flux motor with cooled stator", kAbstracts[0] },
        { "7,601,234", "Generator rotor on magnetic bearings", kAbstracts[1] },
        { "6,987,654", "Sensorless brushless motor controller", kAbstracts[2] } }
};
constexpr std::array<Patent, 3> kUsptoApp {
    { { "20080123456", "Axial gap motor assembly with cooling channels", kAbstracts[0] },
        { "20090234567", "Spinning generator housing", kAbstracts[1] },
        { "20100345678", "Motor control without position sensor", kAbstracts[2] } }
};
constexpr std::array<Patent, 3> kEspaceNet { { { "EP1234567", "Axial flux motor", kAbstracts[0] },
    { "EP1345678", "Generator with magnetic bearings", kAbstracts[1] },
    { "EP1456789", "Brushless motor control", kAbstracts[2] } } };
constexpr std::array<Patent, 3> kWipo { { { "WO2009012345", "AXIAL FLUX MOTOR", kAbstracts[0] },
    { "WO2008098765", "GENERATOR WITH SPINNING ROTOR", kAbstracts[1] },
    { "WO2010054321", "SENSORLESS MOTOR CONTROL", kAbstracts[2] } } };
constexpr std::array<Patent, 3> kGoogle {
    { { "7654321", "Axial flux motor with cooled stator", kAbstracts[0] },
        { "7601234", "Generator rotor on magnetic bearings", kAbstracts[1] },
        { "6987654", "Sensorless brushless motor controller", kAbstracts[2] } }
};

std::string digitsOf(std::string_view number)
{
    std::string out;
    for (char c : number)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

int hitIndex(const httplib::Request& req)
{
    const std::string r = req.get_param_value("r");
    if (r.empty() || r.size() > 2)
        return -1;
    const int n = std::atoi(r.c_str());
    return n >= 1 && n <= 3 ? n - 1 : -1;
}

// ---- USPTO granted patents and applications: one search page, two collections.

struct UsptoCollection
{
    const char* d; // the query's collection code
    const char* heading; // of the full-text page's title
    const char* name;
    const std::array<Patent, 3>* patents;
    const char* imagePath; // first numbered image host; the second ends in 2
    const char* imageQuery;
};

const UsptoCollection kGranted { "PTXT", "United States Patent", "US Patent Collection", &kUspto, "/patimg",
    ".piw?Docid=" };
const UsptoCollection kApplications { "PG01", "United States Patent Application", "US Pre-Grant Publications",
    &kUsptoApp, "/aiw", ".aiw?Docid=" };

std::string usptoHitLink(const UsptoCollection& c, const std::string& query, int n)
{
    return "/netacgi/nph-Parser?Sect1=PTO2&amp;Sect2=HITOFF&amp;p=1&amp;r=" + std::to_string(n + 1)
        + "&amp;f=G&amp;l=50&amp;d=" + c.d + "&amp;Query=" + escape(percentEncoded(query));
}

std::string usptoList(const UsptoCollection& c, const std::string& query)
{
    std::string html = "<html><head><title>" + std::string(c.name) + " Search Results</title>" + kStyle
        + "</head><body><h3>Results of Search in " + c.name + " db for:</h3><p>" + escape(query) + ": "
        + std::to_string(c.patents->size())
        + " documents.</p><table><tr><td>Hits 1 through 3 out of 3</td></tr>";
    for (std::size_t i = 0; i < c.patents->size(); ++i) {
        const Patent& p = (*c.patents)[i];
        html += "<tr><td>" + std::to_string(i + 1) + "</td><td><a href=\"" + usptoHitLink(c, query, int(i))
            + "\">" + p.number + "</a></td><td><a href=\"" + usptoHitLink(c, query, int(i)) + "\">"
            + escape(p.title) + "</a></td></tr>";
    }
    return html + "</table></body></html>";
}

std::string usptoFullText(const UsptoCollection& c, const std::string& base, const std::string& query, int n)
{
    const Patent& p = (*c.patents)[std::size_t(n)];
    const std::string images = base + c.imagePath + (n % 2 == 0 ? "1" : "2") + "/" + c.imageQuery
        + digitsOf(p.number) + "&amp;idkey=NONE";
    std::string title = p.title;
    // The word "motor", if any, is set in italics, as the site highlighted words.
    std::string shown = escape(title);
    if (const auto at = shown.find("motor"); at != std::string::npos)
        shown = shown.substr(0, at) + "<i>motor</i>" + shown.substr(at + 5);
    return "<html>\n<head>\n<title>" + std::string(c.heading) + ": " + p.number + "</title>" + kStyle
        + "</head>\n<body bgcolor=\"#FFFFFF\"><center><a href=\"/netacgi/nph-Parser?Sect1=PTO2&amp;r=0&amp;d="
        + c.d + "&amp;Query=" + escape(percentEncoded(query)) + "\">Hit List</a> | <a href=\"" + images
        + "\">Images</a></center><hr>\n<table width=\"100%\"><tr><td align=\"left\" width=\"50%\"><b>"
        + c.heading + " </b></td><td align=\"right\" width=\"50%\"><b>" + p.number
        + "</b></td></tr></table><hr>\n" + "<font size=\"+1\">" + shown
        + "</font><br>\n<br><center><b>Abstract</b></center>\n<p>" + escape(p.abstract)
        + "</p></body></html>";
}

std::string usptoImages(const std::string& docid)
{
    return "<html><head><title>Images for " + escape(docid) + "</title>" + kStyle
        + "</head><body><h3>Full page " + "images of document " + escape(docid)
        + "</h3><svg width=\"300\" height=\"200\"><rect x=\"10\" y=\"10\" "
        + "width=\"280\" height=\"180\" fill=\"none\" stroke=\"#333\"/><circle cx=\"150\" cy=\"100\" "
          "r=\"60\" "
        + "fill=\"none\" stroke=\"#333\"/><circle cx=\"150\" cy=\"100\" r=\"20\" fill=\"#999\"/></svg>"
        + "<p class=\"note\">Page 1 of 1</p></body></html>";
}

// ---- EspaceNet

std::string espacenetBiblioPath(const Patent& p, const char* view)
{
    return std::string("/publicationDetails/") + view + "?CC=EP&amp;NR=" + (p.number + 2)
        + "A1&amp;KC=A1&amp;FT=D";
}

std::string espacenetList(const httplib::Request& req)
{
    std::string html = std::string("<html><head><title>Espacenet - search results</title>") + kStyle
        + "</head><body><h3>Results of your search</h3><p>Title: " + escape(req.get_param_value("TI"))
        + "<br>Abstract: " + escape(req.get_param_value("AB")) + "</p><p>3 results found in the Worldwide "
        + "database</p><ol>";
    for (const Patent& p : kEspaceNet)
        html += "<li><a href=\"" + espacenetBiblioPath(p, "biblio") + "\">" + escape(p.title) + "</a> "
            + p.number + " (A1)</li>";
    return html + "</ol></body></html>";
}

const Patent* espacenetPatent(const httplib::Request& req)
{
    const std::string nr = req.get_param_value("NR");
    for (const Patent& p : kEspaceNet)
        if (nr.rfind(p.number + 2, 0) == 0)
            return &p;
    return nullptr;
}

std::string espacenetBiblio(const Patent& p)
{
    std::string title = escape(p.title);
    if (const auto at = title.find("motor"); at != std::string::npos)
        title = title.substr(0, at) + "<span class=\"highlight\">motor</span>" + title.substr(at + 5);
    return std::string("<html><head><title>Espacenet - Bibliographic data</title>") + kStyle
        + "</head><body><div>Bibliographic data: " + p.number + " (A1) \u2014 2008-01-09</div>"
        + "<p><a href=\"" + espacenetBiblioPath(p, "mosaics") + "\">Mosaics</a></p>" + "<h2 class=\"title\">"
        + title + "</h2><table><tr><td>Publication number:</td><td>" + p.number
        + " (A1)</td></tr><tr><td>Publication date:</td><td>2008-01-09</td></tr><tr><td>Inventor(s):</td>"
        + "<td>SMITH JOHN [GB]</td></tr></table><h3>Abstract of " + p.number + " (A1)</h3><p>"
        + escape(p.abstract) + "</p></body></html>";
}

std::string espacenetMosaics(const Patent& p)
{
    return std::string("<html><head><title>Espacenet - Mosaics</title>") + kStyle
        + "</head><body><div>Mosaics: " + p.number + " (A1)</div><p><a href=\""
        + espacenetBiblioPath(p, "biblio")
        + "\">Bibliographic data</a></p><svg width=\"200\" height=\"120\"><rect x=\"5\" y=\"5\" "
          "width=\"190\" "
        + "height=\"110\" fill=\"none\" stroke=\"#333\"/></svg></body></html>";
}

// ---- WIPO PATENTSCOPE

std::string wipoList(const httplib::Request& req)
{
    const bool form = req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0;
    std::string html = std::string("<html><head><title>PATENTSCOPE Search Result</title>") + kStyle
        + "</head><body><h3>Search result</h3><p>Query: " + escape(req.get_param_value("simpleSearch"))
        + "</p>";
    if (!form)
        html += "<p class=\"note\">The search form was not posted as a form.</p>";
    html += "<ol>";
    for (const Patent& p : kWipo)
        html += "<li><a href=\"/patentscope/search/en/detail.jsf?docId=" + std::string(p.number) + "\">"
            + p.number + "</a> " + escape(p.title) + "</li>";
    return html + "</ol></body></html>";
}

std::string wipoDetail(const Patent& p)
{
    return "<html><head><title>(" + std::string(p.number) + ") " + p.title + "</title>" + kStyle
        + "</head><body><h3>(" + p.number + ") " + p.title + "</h3><table><tr><td>Pub. No.:</td><td>"
        + p.number + "</td></tr><tr><td>Publication Date:</td><td>22.01.2009</td></tr></table><p>"
        + escape(p.abstract) + "</p></body></html>";
}

// ---- Google Patents

std::string googleList(const httplib::Request& req)
{
    const bool content = req.get_param_value("rview") == "1";
    std::string html = std::string("<html><head><title>") + escape(req.get_param_value("q"))
        + " - Google Patent Search</title>" + kStyle + "</head><body><p>Results 1 - 3 of about 3 for <b>"
        + escape(req.get_param_value("q")) + "</b> (" + (content ? "Content View" : "List View")
        + ")</p><ol>";
    for (const Patent& p : kGoogle) {
        html += "<li><a href=\"/patents/US" + std::string(p.number) + "\">" + escape(p.title) + "</a>";
        if (content)
            html += "<p>" + escape(p.abstract) + "</p>";
        html += "</li>";
    }
    return html + "</ol></body></html>";
}

std::string googleDetail(const Patent& p)
{
    return std::string("<html><head><title>") + p.title + " - Google Patent Search</title>" + kStyle
        + "</head><body><h2>" + p.title + "</h2><table><tr><td>Patent number:</td><td>" + p.number
        + "</td></tr><tr><td>Filing date:</td><td>Jan 2, 2008</td></tr><tr><td>Issue date:</td>"
        + "<td>Feb 2, 2010</td></tr></table><p>" + escape(p.abstract) + "</p></body></html>";
}

} // namespace

void addRoutes(httplib::Server& server, const std::string& base)
{
    server.Get("/netacgi/nph-Parser", [base](const httplib::Request& req, httplib::Response& res) {
        const UsptoCollection& c = req.get_param_value("d") == "PG01" ? kApplications : kGranted;
        const std::string query = req.get_param_value("Query");
        const int n = hitIndex(req);
        sendHtml(res, n < 0 ? usptoList(c, query) : usptoFullText(c, base, query, n));
    });
    for (const char* path : { "/patimg1/.piw", "/patimg2/.piw", "/aiw1/.aiw", "/aiw2/.aiw" })
        server.Get(path, [](const httplib::Request& req, httplib::Response& res) {
            sendHtml(res, usptoImages(req.get_param_value("Docid")));
        });

    server.Get("/advancedSearch",
        [](const httplib::Request& req, httplib::Response& res) { sendHtml(res, espacenetList(req)); });
    server.Get("/publicationDetails/biblio", [](const httplib::Request& req, httplib::Response& res) {
        const Patent* p = espacenetPatent(req);
        p ? sendHtml(res, espacenetBiblio(*p)) : notFound(res);
    });
    server.Get("/publicationDetails/mosaics", [](const httplib::Request& req, httplib::Response& res) {
        const Patent* p = espacenetPatent(req);
        p ? sendHtml(res, espacenetMosaics(*p)) : notFound(res);
    });

    server.Post("/patentscope/search/en/advancedSearch.jsf",
        [](const httplib::Request& req, httplib::Response& res) { sendHtml(res, wipoList(req)); });
    server.Get("/patentscope/search/en/detail.jsf", [](const httplib::Request& req, httplib::Response& res) {
        for (const Patent& p : kWipo)
            if (req.get_param_value("docId") == p.number)
                return sendHtml(res, wipoDetail(p));
        notFound(res);
    });

    server.Get("/patents",
        [](const httplib::Request& req, httplib::Response& res) { sendHtml(res, googleList(req)); });
    server.Get(R"(/patents/US(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        for (const Patent& p : kGoogle)
            if (req.matches[1] == p.number)
                return sendHtml(res, googleDetail(p));
        notFound(res);
    });

    addCurrentRoutes(server);
    server.Get("/", [](const httplib::Request& req, httplib::Response& res) {
        if (req.has_param("q"))
            return sendHtml(res, currentGoogleList(req));
        sendHtml(res,
            std::string("<html><head><title>Local patent databases</title>") + kStyle
                + "</head><body><p>Stand-ins for USPTO, EspaceNet, WIPO and Google Patents; search them from "
                + "the Brevant Patent Search Tool.</p></body></html>");
    });
}

std::vector<std::string> environmentFor(const std::string& base)
{
    return environmentFor(DatabaseBases { base, base, base, base, base });
}

std::vector<std::string> environmentFor(const DatabaseBases& bases)
{
    const auto host = [&bases](std::size_t id) { return bases[id].substr(bases[id].find("://") + 3); };
    const std::string& uspto = bases[0];
    const std::string& usptoApp = bases[4];
    return {
        "BREVANT_USPTO_HOST=" + host(0),
        "BREVANT_USPTO_APP_HOST=" + host(4),
        "BREVANT_ESPACENET_HOST=" + host(1),
        "BREVANT_WIPO_HOST=" + host(2),
        "BREVANT_GOOGLE_HOST=" + host(3),
        "BREVANT_USPTO_IMAGE_HOSTS=" + uspto + "/patimg1," + uspto + "/patimg2",
        "BREVANT_USPTO_IMAGE_PREFIX=" + uspto + "/patimg",
        "BREVANT_USPTO_APP_IMAGE_HOSTS=" + usptoApp + "/aiw1," + usptoApp + "/aiw2",
        "BREVANT_PPUBS_HOST=" + host(0),
        "BREVANT_GOOGLE_PATENTS_HOST=" + host(3),
    };
}

std::optional<DatabaseBases> fiveAddresses(const std::string& host, int port)
{
    in_addr address {};
    if (::inet_pton(AF_INET, host.c_str(), &address) != 1 || port < 1 || port > 65535)
        return std::nullopt;
    const std::uint32_t first = ntohl(address.s_addr);
    const std::uint32_t last = first + 4;
    // All five in 127.0.0.0/8, none its broadcast address.
    if ((first >> 24) != 127 || (last >> 24) != 127 || (last & 0xFFFFFFu) == 0xFFFFFFu)
        return std::nullopt;
    DatabaseBases bases;
    for (std::uint32_t i = 0; i < bases.size(); ++i) {
        in_addr a {};
        a.s_addr = htonl(first + i);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &a, text, sizeof text);
        bases[i] = "http://" + std::string(text) + ":" + std::to_string(port);
    }
    return bases;
}

std::vector<SamplePage> samplePages()
{
    return {
        { 0, "/netacgi/nph-Parser?Sect1=PTO2&r=1&d=PTXT&Query=ttl%2F(motor)", "US7,654,321",
            "Axial flux motor with cooled stator" },
        { 4, "/netacgi/nph-Parser?Sect1=PTO2&r=2&d=PG01&Query=ttl%2F(motor)", "US20090234567",
            "Spinning generator housing" },
        { 1, "/publicationDetails/biblio?CC=EP&NR=1234567A1&KC=A1&FT=D", "EP1234567 (A1)",
            "Axial flux motor" },
        { 2, "/patentscope/search/en/detail.jsf?docId=WO2009012345", "WO2009012345", "AXIAL FLUX MOTOR" },
        { 3, "/patents/US7654321", "US7654321", "Axial flux motor with cooled stator" },
    };
}

} // namespace brevant::localdb
