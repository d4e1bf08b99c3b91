#include "server/help/HelpSite.h"

#include <QBuffer>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

namespace brevant::server {

namespace {

// What each database makes of the query language; the tool rewrites the
// query the same way before it loads each result page.
const char* const kManualHtml = R"(
<h1>Brevant Patent Search Tool</h1>
<h2>Search Manual</h2>
<p>The Brevant Patent Search Tool searches five patent databases at once from one query: EspaceNet,
Google Patents, USPTO granted patents, USPTO patent applications and WIPO PATENTSCOPE. It rewrites
your query into each database's own syntax and shows each database's result page in a tab of its own.
This manual explains how to word a query so that every database understands it, and how to keep the
pages you find in reports.</p>

<h3>1. Wording a query</h3>
<p>On the <b>Search Patents</b> page, tick the databases to search and type the query in up to three
fields: <b>Title</b>, <b>Abstract</b> and <b>Body</b>. A field left empty does not restrict the search.
Filled fields are combined with AND: a patent must match every field you filled.</p>
<table border="1" cellspacing="0" cellpadding="4">
<tr><th>Write</th><th>Meaning</th><th>Example</th></tr>
<tr><td>and</td><td>both words must occur</td><td>motor and axial</td></tr>
<tr><td>or</td><td>either word may occur</td><td>motor or generator</td></tr>
<tr><td>and not, or not</td><td>exclude the word that follows</td><td>motor and not brush</td></tr>
<tr><td>( )</td><td>group words</td><td>(motor or generator) and axial</td></tr>
<tr><td>*</td><td>any ending of a word</td><td>spin* finds spin, spins, spinning</td></tr>
</table>
<p>Tips: start broad and add words with <i>and</i> when there are too many results; use <i>or</i> for
synonyms and spelling variants (<i>colour or color</i>); put brackets around every group of
<i>or</i> words that is combined with <i>and</i>. Operators may be typed in any letter case.</p>

<h3>2. What each database makes of your query</h3>
<table border="1" cellspacing="0" cellpadding="4">
<tr><th>Database</th><th>Fields searched</th><th>and / or / not</th><th>Brackets</th><th>*</th></tr>
<tr><td>USPTO granted patents</td><td>Title (TTL), Abstract (ABST), Body (SPEC)</td>
<td>kept; <i>and not</i> becomes ANDNOT, <i>or not</i> becomes ORNOT</td><td>kept</td>
<td>becomes $, the USPTO truncation sign</td></tr>
<tr><td>USPTO patent applications</td><td>as USPTO granted patents</td><td>as USPTO granted patents</td>
<td>kept</td><td>becomes $</td></tr>
<tr><td>EspaceNet</td><td>Title and Abstract; the Body is not searched</td>
<td>passed as typed</td><td>passed as typed</td><td>passed as typed</td></tr>
<tr><td>WIPO PATENTSCOPE</td><td>Title (EN_TI) and Abstract (EN_AB); the Body is not searched</td>
<td><i>and</i>, <i>or</i> kept as operators; every other word is tagged with its field</td>
<td>kept; the field tag goes inside the opening bracket</td><td>passed as typed</td></tr>
<tr><td>Google Patents</td><td>Title, Abstract and Body, each in brackets</td>
<td>written AND, OR, AND NOT, OR NOT</td><td>kept</td>
<td>removed: Google Patents ignores wildcards but suggests related terms</td></tr>
</table>
<p>Example: the title <i>(motor or generator) and axial</i> with the abstract <i>spin*</i> becomes</p>
<ul>
<li>USPTO: ttl/((motor or generator) and axial) and abst/(spin$)</li>
<li>WIPO: ((EN_TI:motor or EN_TI:generator) and EN_TI:axial) and (EN_AB:spin*)</li>
<li>Google Patents: ((motor OR generator) AND axial) AND (spin)</li>
</ul>
<p>Each result tab appears after a short wait that the report service sets from how long that database
usually takes to answer. Browse in the tab as in any web browser; <b>Go Back</b>, <b>Refresh Page</b>
and <b>Find Text</b> help you move around.</p>

<h3>3. Reports</h3>
<p>Log in (or register) to keep what you find. In a result tab, press <b>Add Page To Report</b>.
The first time, the tool asks for a report name; afterwards it asks whether the page goes into the same
report, so that answering <i>No</i> starts a new report. EspaceNet pages that only frame PDF
documents cannot be captured; the tool then offers the patent's <i>Bibliographic data</i> page
instead.</p>

<h3>4. Pending pages</h3>
<p>The report service captures each added page in the background. Until then the page is listed on the
<b>Report Pages Pending</b> tab with the status <i>Pending</i>; press <b>Get Latest Status</b> to see it
change to <i>Completed</i> (or <i>Failed</i> when the page could not be loaded). Completed pages are
part of the report.</p>

<h3>5. Viewing, printing and e-mailing reports</h3>
<p>The <b>My Reports</b> tab lists your reports. Select one and press <b>Print / View / Save Report</b>:
the report opens as a PDF in the <b>Print Report</b> tab, where the viewer's own buttons print it or
save it. <b>Close Print Report</b> brings back the result tabs of your last search.
<b>Email Report</b> has the report service send the PDF to your e-mail address. The <b>My Searches</b>
tab lists your earlier searches; <b>View Search Data</b> runs one again.</p>

<h3>6. Proxy servers</h3>
<p>If your network reaches the internet through a proxy server, enter it on the <b>Settings</b> tab.</p>
)";

const char* const kArticlesHtml = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Orvandel Articles</title>
<style>
body { font-family: sans-serif; margin: 24px 40px; color: #1d2733; max-width: 860px; }
h1 { color: #22436b; } h2 { color: #22436b; margin-top: 28px; }
li { margin: 4px 0; } code { background: #eef2f7; padding: 1px 4px; }
</style></head><body>
<h1>Orvandel Articles</h1>
<p>Short articles on searching patents with the Brevant Patent Search Tool. The full
<a href="/images/stories/Patent_Search_Manual.pdf">Patent Search Manual</a> (PDF) covers every feature.</p>
<ul>
<li><a href="#first-search">Your first search in five databases</a></li>
<li><a href="#synonyms">Finding every wording: synonyms and wildcards</a></li>
<li><a href="#excluding">Excluding noise with "and not"</a></li>
<li><a href="#reports">Building a report while you browse</a></li>
</ul>

<h2 id="first-search">Your first search in five databases</h2>
<p>Tick the databases, type the words of the invention in <b>Title</b>, and press <b>Perform Search</b>.
Searching the title first gives few, relevant results; move words to <b>Abstract</b> or <b>Body</b>
to widen the search. EspaceNet and WIPO do not search the Body.</p>

<h2 id="synonyms">Finding every wording: synonyms and wildcards</h2>
<p>Inventors name things differently. Combine synonyms with <code>or</code> inside brackets, and
use <code>*</code> for endings: <code>(motor or generator) and spin*</code>. Google Patents ignores
the <code>*</code> but suggests related terms itself; USPTO receives it as <code>$</code>.</p>

<h2 id="excluding">Excluding noise with "and not"</h2>
<p><code>motor and not brush</code> finds motors without brushes. Use it sparingly: a patent that
mentions a brush once is left out too.</p>

<h2 id="reports">Building a report while you browse</h2>
<p>Logged in, press <b>Add Page To Report</b> on every page worth keeping. Pages are captured in the
background and listed as pending until they are done; <b>Get Latest Status</b> shows the progress.
<b>Print / View / Save Report</b> on the My Reports tab shows the finished report as a PDF.</p>
</body></html>
)";

} // namespace

HelpDocument SearchManualPdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setTitle(QStringLiteral("Patent Search Manual"));
        pdf.setCreator(QStringLiteral("Brevant"));
        pdf.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(18, 18, 18, 18)));
        QTextDocument document;
        document.setDefaultStyleSheet(QStringLiteral("h1 { color: #22436b; } h2 { color: #22436b; } h3 { "
                                                     "color: #22436b; } th { background: #dde6f0; }"));
        document.setHtml(QString::fromUtf8(kManualHtml));
        document.print(&pdf);
    }
    buffer.close();
    return { "application/pdf", bytes.toStdString() };
}

HelpDocument ArticleListPage()
{
    return { "text/html; charset=utf-8", kArticlesHtml };
}

} // namespace brevant::server
