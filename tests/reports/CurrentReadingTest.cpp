// Number and title of today's result pages, from pages written to mirror
// what each site documents or exposes: meta elements, the document title and
// the address.
#include "reports/CurrentReading.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace brevant {
namespace {

// Reads a fixture page whole from CURRENT_PAGES_DIR. A file that cannot be opened fails the case
// through EXPECT_TRUE but still returns an empty string, which the reader then takes as a page
// with no markup.
std::string fixture(const std::string& name)
{
    // Binary mode passes the bytes on as stored, so a non-ASCII title such as the PATENTSCOPE one
    // reaches the reader unchanged.
    std::ifstream in(std::string(CURRENT_PAGES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    // Streaming the buffer copies the whole file in one step, whatever its size.
    text << in.rdbuf();
    return text.str();
}

// One row of the table: the site and address a result browser would report, the page it shows, and
// the number and title it should yield.
struct PageCase
{
    const char* name;
    Website website;
    std::string url;
    // An empty name skips the fixture, so the address alone decides: the Google case for
    // EP1234567A1 expects that number and an empty title.
    std::string page; // fixture file, or empty for no markup
    PageIdentity expected;
};

// Google Test prints a parameter through this overload in its failure messages, so a failing row
// is named by its description instead of a dump of the struct's bytes.
void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

class CurrentPages : public testing::TestWithParam<PageCase>
{
};

// Each row passes its site, address and markup to ReadCurrentPage once; number and title are
// checked separately, so a row can fail on either one alone.
TEST_P(CurrentPages, YieldNumberAndTitle)
{
    const PageCase& c = GetParam();
    // A row without a fixture reads from an empty string, never from a file.
    const std::string html = c.page.empty() ? std::string() : fixture(c.page);
    const PageIdentity read = ReadCurrentPage(c.website, c.url, html);
    EXPECT_EQ(read.number, c.expected.number) << c.name;
    EXPECT_EQ(read.title, c.expected.title) << c.name;
}

// Test names are built from the row index, case0 onward, because the descriptions hold spaces;
// inserting a row renumbers every later one. Two Espacenet rows share one shell page and differ
// only in the address: the one with a publication segment yields EP1234567A1, the search list
// yields nothing. A letter glued inside a word is no prefix: (xD475502) gives US475502, not
// USD475502.
INSTANTIATE_TEST_SUITE_P(Cases, CurrentPages,
    testing::Values(PageCase { "Google Patents document: meta elements", Website::GooglePatents,
                        "https://patents.google.com/patent/US7654321B2/en", "google-patent.html",
                        { "US7654321B2", "Widget holder with \"quick\" release" } },
        PageCase { "Google Patents document as the browser seam writes it", Website::GooglePatents,
            "https://patents.google.com/patent/US7654321B2/en", "google-patent-classic-form.html",
            { "US7654321B2", "Widget holder" } },
        PageCase { "Google Patents document without markup: the address", Website::GooglePatents,
            "https://patents.google.com/patent/EP1234567A1/de?oq=motor", "", { "EP1234567A1", "" } },
        PageCase { "Google Patents result list: nothing", Website::GooglePatents,
            "https://patents.google.com/?q=TI%3D(motor)", "google-results.html", { "", "" } },
        PageCase { "Espacenet document: number in the address, title from the document title",
            Website::EspaceNet,
            "https://worldwide.espacenet.com/patent/search/family/012345678/publication/"
            "EP1234567A1?q=ti%3D%22motor%22",
            "espacenet-document.html", { "EP1234567A1", "Axial flux motor" } },
        PageCase { "Espacenet document still loading: the address alone", Website::EspaceNet,
            "https://worldwide.espacenet.com/patent/search/family/012345678/publication/EP1234567A1",
            "espacenet-shell.html", { "EP1234567A1", "" } },
        PageCase { "Espacenet result list: nothing", Website::EspaceNet,
            "https://worldwide.espacenet.com/patent/search?q=ti%3D%22motor%22", "espacenet-shell.html",
            { "", "" } },
        PageCase { "PATENTSCOPE detail page: bracketed number before the title", Website::Wipo,
            "https://patentscope.wipo.int/search/en/detail.jsf?docId=WO2009012345&tab=PCTBIBLIO",
            "patentscope-detail.html", { "WO2009012345", "SOME TITLE OF THE INVENTION" } },
        PageCase { "PATENTSCOPE number written with slashes, non-ASCII title", Website::Wipo,
            "https://patentscope.wipo.int/search/en/detail.jsf?docId=WO2009012345",
            "patentscope-detail-slashes.html", { "WO2009012345", "WÄRMEPUMPE & SPEICHER" } },
        PageCase { "PATENTSCOPE national document: an internal docId is not a number", Website::Wipo,
            "https://patentscope.wipo.int/search/en/detail.jsf?docId=US317041046", "", { "", "" } },
        PageCase { "PATENTSCOPE WO docId without markup", Website::Wipo,
            "https://patentscope.wipo.int/search/en/detail.jsf?docId=WO2009012345&_cid=P1", "",
            { "WO2009012345", "" } },
        PageCase { "Patent Public Search number search in the address", Website::USPTO,
            "https://ppubs.uspto.gov/pubwebapp/external.html?q=(11235876).pn.&db=USPAT", "ppubs-shell.html",
            { "US11235876", "" } },
        PageCase { "Patent Public Search document image", Website::USPTOApplications,
            "https://image-ppubs.uspto.gov/dirsearch-public/print/downloadPdf/20220297635", "",
            { "US20220297635", "" } },
        PageCase { "letters in numbers: design patent number search", Website::USPTO,
            "https://ppubs.uspto.gov/pubwebapp/external.html?q=(D475502).pn.&db=USPAT", "ppubs-shell.html",
            { "USD475502", "" } },
        PageCase { "letters in numbers: plant patent, letters in lower case, no brackets", Website::USPTO,
            "https://ppubs.uspto.gov/pubwebapp/external.html?q=pp12345.pn.&db=USPAT", "",
            { "USPP12345", "" } },
        PageCase { "letters in numbers: reissue document image", Website::USPTO,
            "https://image-ppubs.uspto.gov/dirsearch-public/print/downloadPdf/RE38134", "",
            { "USRE38134", "" } },
        PageCase { "letters in numbers: defensive publication (T)", Website::USPTO,
            "https://image-ppubs.uspto.gov/dirsearch-public/print/downloadPdf/T109201", "",
            { "UST109201", "" } },
        PageCase { "letters in numbers: statutory invention registration (H), escaped brackets",
            Website::USPTO, "https://ppubs.uspto.gov/pubwebapp/external.html?q=%28H1234%29.pn.&db=USPAT", "",
            { "USH1234", "" } },
        PageCase { "letters in numbers: letters inside a word are no prefix", Website::USPTO,
            "https://ppubs.uspto.gov/pubwebapp/external.html?q=(xD475502).pn.&db=USPAT", "",
            { "US475502", "" } },
        PageCase { "letters in numbers: Google's citation_patent_number as country:number:kind",
            Website::GooglePatents, "https://patents.google.com/patent/USD618677S1/en",
            "google-design-patent.html", { "USD618677S1", "Electric motor housing" } },
        PageCase { "letters in numbers: the meta element alone, the address naming none",
            Website::GooglePatents, "https://patents.google.com/?oq=D618677", "google-design-patent.html",
            { "USD618677S1", "Electric motor housing" } },
        PageCase { "Patent Public Search query: nothing", Website::USPTO,
            "https://ppubs.uspto.gov/pubwebapp/external.html?q=(motor).ti.&db=USPAT", "ppubs-shell.html",
            { "", "" } }),
    [](const testing::TestParamInfo<PageCase>& info) { return "case" + std::to_string(info.index); });

// Bounds the length of a number taken from the address: "US" plus 30 ones plus "B2" is refused,
// while 20 ones (24 characters in all) come back whole.
TEST(CurrentPages, OverlongNumbersAreNotAvailable)
{
    const std::string url = "https://patents.google.com/patent/US" + std::string(30, '1') + "B2/en";
    // No markup is given, so the number can come only from the address.
    EXPECT_EQ(ReadCurrentPage(Website::GooglePatents, url, "").number, kNumberNotAvailable);
    const std::string ok = "https://patents.google.com/patent/US" + std::string(20, '1') + "B2/en";
    EXPECT_EQ(ReadCurrentPage(Website::GooglePatents, ok, "").number.size(), 24u);
}

// One markup snippet with what both helpers should find in it; an empty expectation means the
// piece is absent.
struct PieceCase
{
    const char* name;
    std::string html;
    std::string meta; // MetaContent(html, "DC.title")
    std::string title; // DocumentTitle(html)
};

void PrintTo(const PieceCase& c, std::ostream* os)
{
    *os << c.name;
}

class MarkupPieces : public testing::TestWithParam<PieceCase>
{
};

// Every snippet goes to both helpers, so each one also shows that the other piece is not mistaken
// for it: a meta element gives no title, a title element gives no meta content.
TEST_P(MarkupPieces, AreFoundInAnyQuotingAndCase)
{
    const PieceCase& c = GetParam();
    EXPECT_EQ(MetaContent(c.html, "DC.title"), c.meta) << c.name;
    EXPECT_EQ(DocumentTitle(c.html), c.title) << c.name;
}

// The name is matched without regard to case but whole: "dc.title" matches, "DC.titles" and a
// metadata element do not. References are decoded, &amp; and numeric ones in decimal or hex, while
// an unknown one stays as written. Title text is trimmed and its inner runs of spaces and newlines
// fold into one space. A content attribute cut off at the end still yields its text, whereas a
// title element that is never closed yields nothing.
INSTANTIATE_TEST_SUITE_P(Cases, MarkupPieces,
    testing::Values(
        PieceCase { "double quotes", "<meta name=\"dc.title\" content=\"A &amp; B\">", "A & B", "" },
        PieceCase {
            "single quotes, content first", "<meta content='A \"B\"' name='DC.title'/>", "A \"B\"", "" },
        PieceCase { "unquoted, upper case", "<META name=DC.title content=Widget>", "Widget", "" },
        PieceCase { "property instead of name", "<meta property=\"DC.title\" content=\"P\">", "P", "" },
        PieceCase { "other names are skipped",
            "<meta name=\"DC.titles\" content=\"x\"><meta name=\"DC.title\" content=\"y\">", "y", "" },
        PieceCase { "meta without content", "<meta name=\"DC.title\">", "", "" },
        PieceCase { "a metadata element is not a meta element", "<metadata name=\"DC.title\" content=\"x\">",
            "", "" },
        PieceCase { "numeric references", "<title>&#87;idget&#x2013;&#233;</title>", "", "Widget–é" },
        PieceCase { "unknown reference stays", "<title>a &bogus; b</title>", "", "a &bogus; b" },
        PieceCase { "unclosed title element", "<title>never closed", "", "" },
        PieceCase { "title with attributes", "<TITLE lang=en>  spaced\n out  </TITLE>", "", "spaced out" },
        PieceCase {
            "a titlebar element is not the title", "<titlebar>x</titlebar><title>y</title>", "", "y" },
        PieceCase { "unterminated tag", "<meta name=\"DC.title\" content=\"x", "x", "" }),
    [](const testing::TestParamInfo<PieceCase>& info) { return "case" + std::to_string(info.index); });

// Valid escapes decode and a plus becomes a space; an escape with a non-hex digit or cut short at
// the end, like %zz or a trailing %2 or %4, stays in the output as written.
TEST(MarkupPieces, PercentDecoding)
{
    EXPECT_EQ(PercentDecoded("q=%28a%29+b%2"), "q=(a) b%2");
    EXPECT_EQ(PercentDecoded("%zz%4"), "%zz%4");
}

} // namespace
} // namespace brevant
