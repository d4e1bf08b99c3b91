// Where a view may go: the rules on their own, one row per address.

#include "platform/browser/NavigationRules.h"

#include <gtest/gtest.h>

namespace {

using brevant::mayNavigate;
using brevant::NavigationRules;

// One address and the circumstances of its navigation, with the answer mayNavigate must give for
// them.
struct Row
{
    // Printed with a failing comparison, since the cases carry only index names.
    const char* what;
    const char* url;
    // Whether the navigation is of the page itself rather than of a frame inside it.
    bool mainFrame;
    // Copied into rules.documents: true for a view of documents, false for a view of web pages.
    bool documents;
    bool expected;
};

// The one file registered as the tool's own in every row; the other file addresses are judged
// against it.
constexpr const char* kOwnFile = "file:///home/user/%7BA1B2%7D.pdf";

class NavigationRulesTable : public ::testing::TestWithParam<Row>
{
};

TEST_P(NavigationRulesTable, DecidesAsTheRowSays)
{
    const Row& row = GetParam();
    NavigationRules rules;
    rules.documents = row.documents;
    // Each row gets fresh rules holding only this key, so the table expects the same file reached
    // through dot segments or with a #page fragment to pass, but not a name that merely starts
    // with it.
    rules.ownFiles.insert(brevant::ownFileKey(QUrl(kOwnFile)));
    EXPECT_EQ(mayNavigate(QUrl(row.url), row.mainFrame, rules), row.expected) << row.what;
}

// Rows that differ in one field show which field decides: kOwnFile with documents true passes as a
// main frame but is refused in a frame, and a data page is refused as a main frame yet allowed as
// a frame.
const Row kRows[] = {
    { "a web page", "http://127.0.0.1:8090/a.html", true, false, true },
    { "a secure web page", "HTTPS://example.invalid/", true, false, true },
    { "a frame of a web page", "https://example.invalid/ad", false, false, true },
    { "an empty page", "about:blank", true, false, true },
    { "http without a host", "http:relative", true, false, false },
    { "mail to the desktop's mail program", "mailto:someone@example.invalid", true, false, false },
    { "mail from a frame", "mailto:someone@example.invalid", false, false, false },
    { "a scheme of some desktop program", "brevanttest://open?x=1", true, false, false },
    { "the tool's own resources", "qrc:/ui/logo.png", true, false, false },
    { "a local file in a web view", "file:///etc/passwd", true, false, false },
    { "the report file in a web view", kOwnFile, true, false, false },
    { "the report file in the document view", kOwnFile, true, true, true },
    { "the report file at a page of it", "file:///home/user/%7BA1B2%7D.pdf#page=2", true, true, true },
    { "the report file in a frame", kOwnFile, false, true, false },
    { "another local file in the document view", "file:///etc/passwd", true, true, false },
    { "the report file reached by dot segments", "file:///home/user/x/../%7BA1B2%7D.pdf", true, true, true },
    { "a file beside the report", "file:///home/user/%7BA1B2%7D.pdf.txt", true, true, false },
    { "the engine's internal pages", "chrome://version", true, true, false },
    { "page source", "view-source:http://127.0.0.1/", true, false, false },
    { "a page made of data", "data:text/html,<p>x", true, false, false },
    { "a frame made of data", "data:text/html,<p>x", false, false, true },
    { "a frame of the page's own blob", "blob:http://127.0.0.1/1234", false, false, true },
    { "a frame written in place", "about:srcdoc", false, false, true },
    { "a main frame written in place", "about:srcdoc", true, false, false },
    { "another about page", "about:settings", true, false, false },
    { "a script address", "javascript:alert(1)", true, false, false },
    { "ftp", "ftp://127.0.0.1/x", true, false, false },
};

// With no name generator, gtest names each case by its row index.
INSTANTIATE_TEST_SUITE_P(Addresses, NavigationRulesTable, ::testing::ValuesIn(kRows));

} // namespace
