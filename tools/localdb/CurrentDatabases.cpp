// Stand-ins shaped like today's search interfaces of the five databases (the
// current profile): a result list on the address each builder sends, whose
// links lead to document pages exposing what the current profile reads, in
// the form each site exposes it.

#include "LocalDatabases.h"
#include "PageParts.h"

#include <httplib.h>

#include <array>
#include <regex>
#include <string>

namespace brevant::localdb {

namespace {

// Patent Public Search numbers as its number search takes them: design,
// reissue and plant patents carry their letters.
constexpr std::array<Patent, 3> kPpubsGranted {
    { { "7654321", "Axial flux motor with cooled stator", kAbstracts[0] },
        { "D475502", "Motor housing", kAbstracts[1] },
        { "RE38134", "Sensorless brushless motor controller", kAbstracts[2] } }
};
constexpr std::array<Patent, 3> kPpubsApplications {
    { { "20080123456", "Axial gap motor assembly with cooling channels", kAbstracts[0] },
        { "20090234567", "Spinning generator housing", kAbstracts[1] },
        { "20100345678", "Motor control without position sensor", kAbstracts[2] } }
};
constexpr std::array<Patent, 3> kEspacenet { { { "EP1234567A1", "Axial flux motor", kAbstracts[0] },
    { "EP1345678B1", "Generator with magnetic bearings", kAbstracts[1] },
    { "EP1456789A2", "Brushless motor control", kAbstracts[2] } } };
constexpr std::array<Patent, 3> kPatentscope { { { "WO2009012345", "AXIAL FLUX MOTOR", kAbstracts[0] },
    { "WO2008098765", "GENERATOR WITH SPINNING ROTOR", kAbstracts[1] },
    { "WO2010054321", "SENSORLESS MOTOR CONTROL", kAbstracts[2] } } };

// Google Patents writes a granted patent's number as citation_patent_number
// and an application's as citation_patent_publication_number, both as
// country:number:kind.
struct GooglePatent
{
    const char* number; // as in the address, kind code included
    const char* meta; // the meta element's name
    const char* cited; // its content
    const char* title;
    const char* abstract;
};
constexpr std::array<GooglePatent, 3> kGooglePatents {
    { { "US7654321B2", "citation_patent_number", "US:7654321:B2", "Axial flux motor with cooled stator",
          kAbstracts[0] },
        { "USD618677S1", "citation_patent_number", "US:D618677:S1", "Electric motor housing", kAbstracts[1] },
        { "US20100345678A1", "citation_patent_publication_number", "US:20100345678:A1",
            "Motor control without position sensor", kAbstracts[2] } }
};

std::string page(const std::string& title, const std::string& head, const std::string& body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + escape(title) + "</title>" + head
        + kStyle + "</head><body>" + body + "</body></html>";
}

// ---- Patent Public Search: one page serves both databases; a number
// search ("(D475502).pn.") shows that document.

const Patent* ppubsNumberSearch(const std::string& q)
{
    static const std::regex numberSearch(R"(\s*\(?\s*([A-Za-z]{0,2}\d+)\s*\)?\s*\.pn\.\s*)");
    std::smatch m;
    if (!std::regex_match(q, m, numberSearch))
        return nullptr;
    std::string number = m[1];
    for (char& c : number)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto* list : { &kPpubsGranted, &kPpubsApplications })
        for (const Patent& p : *list)
            if (number == p.number)
                return &p;
    return nullptr;
}

std::string ppubsDocumentLink(const Patent& p, const std::string& db)
{
    return "/pubwebapp/external.html?q=(" + std::string(p.number) + ").pn.&amp;db=" + escape(db);
}

std::string ppubsPdfLink(const Patent& p)
{
    return "/dirsearch-public/print/downloadPdf/" + std::string(p.number);
}

std::string ppubsList(const std::string& q, const std::string& db)
{
    const auto& patents = db == "US-PGPUB" ? kPpubsApplications : kPpubsGranted;
    std::string body = "<h3>Search results</h3><p>" + escape(db) + ": <code>" + escape(q)
        + "</code></p><table><tr><th>Document</th><th>Title</th><th></th></tr>";
    for (const Patent& p : patents)
        body += "<tr><td><a href=\"" + ppubsDocumentLink(p, db) + "\">US-" + p.number + "</a></td><td>"
            + escape(p.title) + "</td><td><a href=\"" + ppubsPdfLink(p) + "\">PDF</a></td></tr>";
    return page("Patent Public Search", "", body + "</table>");
}

// The site names the document only in its address and its script-drawn
// view: the document title stays the site's.
std::string ppubsDocument(const Patent& p)
{
    return page("Patent Public Search", "",
        "<h3>US-" + std::string(p.number) + "</h3><h2>" + escape(p.title) + "</h2><p>" + escape(p.abstract)
            + "</p><p><a href=\"" + ppubsPdfLink(p) + "\">PDF</a></p>");
}

// A one-page PDF naming the document, offsets counted.
std::string ppubsPdf(const Patent& p)
{
    const std::string text = "BT /F1 18 Tf 40 100 Td (US " + std::string(p.number) + ") Tj ET";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::string xref = "xref\n0 6\n0000000000 65535 f \n";
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
        xref += entry;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t start = pdf.size();
    return pdf + xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(start)
        + "\n%%EOF\n";
}

// ---- Espacenet: a document's address ends in /publication/EP1234567A1.

std::string espacenetDocumentPath(const Patent& p, const std::string& q)
{
    return "/patent/search/family/0" + std::string(p.number + 2, 7) + "00/publication/" + p.number
        + "?q=" + escape(percentEncoded(q));
}

std::string espacenetList(const std::string& q)
{
    std::string body = "<h3>Results</h3><p><code>" + escape(q) + "</code>: 3 results found</p><ol>";
    for (const Patent& p : kEspacenet)
        body += "<li><a href=\"" + espacenetDocumentPath(p, q) + "\">" + escape(p.title) + "</a> " + p.number
            + "</li>";
    return page("Espacenet \xE2\x80\x93 search results", "", body + "</ol>");
}

std::string espacenetDocument(const Patent& p)
{
    return page(std::string(p.number) + " - " + p.title + " | Espacenet", "",
        "<h2>" + escape(p.title) + "</h2><p>" + p.number + "</p><p>" + escape(p.abstract) + "</p>");
}

// ---- PATENTSCOPE: the detail page's title is "(WO2009012345) TITLE".

std::string patentscopeList(const std::string& query)
{
    std::string body = "<h3>Results</h3><p><code>" + escape(query) + "</code></p><ol>";
    for (const Patent& p : kPatentscope)
        body += "<li><a href=\"/search/en/detail.jsf?docId=" + std::string(p.number) + "&amp;_cid=P10-1\">"
            + p.number + "</a> " + escape(p.title) + "</li>";
    return page("PATENTSCOPE Search Result", "", body + "</ol>");
}

std::string patentscopeDocument(const Patent& p)
{
    return page("(" + std::string(p.number) + ") " + p.title, "",
        "<h3>(" + std::string(p.number) + ") " + escape(p.title) + "</h3><p>" + escape(p.abstract) + "</p>");
}

// ---- Google Patents: document pages carry citation_* and DC.title.

std::string googleList(const std::string& q)
{
    std::string body = "<h3>About 3 results</h3><p><code>" + escape(q) + "</code></p><ol>";
    for (const GooglePatent& p : kGooglePatents)
        body += "<li><a href=\"/patent/" + std::string(p.number) + "/en\">" + escape(p.title) + "</a> "
            + p.number + "</li>";
    return page("Google Patents", "", body + "</ol>");
}

std::string googleDocument(const GooglePatent& p)
{
    const std::string head = "<meta name=\"DC.type\" content=\"patent\"><meta name=\"DC.title\" content=\""
        + escape(p.title) + "\"><meta name=\"" + p.meta + "\" content=\"" + p.cited + "\">";
    return page(std::string(p.number) + " - " + p.title + " - Google Patents", head,
        "<h2>" + escape(p.title) + "</h2><p>" + p.number + "</p><p>" + escape(p.abstract) + "</p>");
}

} // namespace

void addCurrentRoutes(httplib::Server& server)
{
    server.Get("/pubwebapp/external.html", [](const httplib::Request& req, httplib::Response& res) {
        const std::string q = req.get_param_value("q");
        const Patent* document = ppubsNumberSearch(q);
        sendHtml(res, document ? ppubsDocument(*document) : ppubsList(q, req.get_param_value("db")));
    });
    server.Get(R"(/dirsearch-public/print/downloadPdf/([A-Za-z0-9]+))",
        [](const httplib::Request& req, httplib::Response& res) {
            const Patent* document = ppubsNumberSearch("(" + std::string(req.matches[1]) + ").pn.");
            if (!document)
                return notFound(res);
            res.set_content(ppubsPdf(*document), "application/pdf");
        });

    server.Get("/patent/search", [](const httplib::Request& req, httplib::Response& res) {
        sendHtml(res, espacenetList(req.get_param_value("q")));
    });
    server.Get(R"(/patent/search/family/\d+/publication/([A-Z0-9]+))",
        [](const httplib::Request& req, httplib::Response& res) {
            for (const Patent& p : kEspacenet)
                if (req.matches[1] == p.number)
                    return sendHtml(res, espacenetDocument(p));
            notFound(res);
        });

    server.Get("/search/en/result.jsf", [](const httplib::Request& req, httplib::Response& res) {
        sendHtml(res, patentscopeList(req.get_param_value("query")));
    });
    server.Get("/search/en/detail.jsf", [](const httplib::Request& req, httplib::Response& res) {
        for (const Patent& p : kPatentscope)
            if (req.get_param_value("docId") == p.number)
                return sendHtml(res, patentscopeDocument(p));
        notFound(res);
    });

    server.Get(R"(/patent/([A-Z0-9]+)/en)", [](const httplib::Request& req, httplib::Response& res) {
        for (const GooglePatent& p : kGooglePatents)
            if (req.matches[1] == p.number)
                return sendHtml(res, googleDocument(p));
        notFound(res);
    });
}

std::string currentGoogleList(const httplib::Request& req)
{
    return googleList(req.get_param_value("q"));
}

std::vector<SamplePage> currentSamplePages()
{
    return {
        { 0, "/pubwebapp/external.html?q=(D475502).pn.&db=USPAT", "USD475502", "" },
        { 4, "/pubwebapp/external.html?q=(20090234567).pn.&db=US-PGPUB", "US20090234567", "" },
        { 1, "/patent/search/family/0134567800/publication/EP1345678B1?q=ti%3D%22motor%22", "EP1345678B1",
            "Generator with magnetic bearings" },
        { 2, "/search/en/detail.jsf?docId=WO2009012345&_cid=P10-1", "WO2009012345", "AXIAL FLUX MOTOR" },
        { 3, "/patent/USD618677S1/en", "USD618677S1", "Electric motor housing" },
    };
}

} // namespace brevant::localdb
