// One window, two accounts, and the service's refusals in between: a refused
// add leaves the user signed in, a refused registration leaves the signed-in
// user's lists, and logging out leaves no report or filter for the next
// account. Against the real service, through the window's controls only.

#include "JourneyFixture.h"
#include "LocalDatabases.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <string>

namespace {

using brevant::Website;
using brevant::journey::JourneyFixture;

constexpr int kPageLoadMs = 60000;
// The first result list comes while a browser engine starts on a machine
// that may be busy.
constexpr int kFirstListMs = 180000;

const Website kSite = Website::GooglePatents;
const QString kUpToDate = QStringLiteral("Your reports, searches and pending pages are up to date.");

class SessionJourney : public JourneyFixture
{
protected:
    QString field(const char* name) { return control<QLineEdit>(name)->text(); }

    // A new account, signed in by a real login (registering alone leaves the
    // account's buttons off).
    void signUpAndLogIn(const QString& first, const QString& last, const QString& user)
    {
        registerUser(first, last, user, QStringLiteral("Secret1"));
        ASSERT_EQ(message().caption, "Information") << shown();
        dismissMessage();
        logOut();
        logIn(user, QStringLiteral("Secret1"));
        ASSERT_EQ(pageTabText("tbLogout"), "Log out - " + first + " " + last) << shown();
        dismissMessage();
    }

    void openResultTab()
    {
        openPage("tbPatentResults");
        auto* tabs = control<QTabWidget>("pgcResults");
        const int index = tabs->indexOf(resultTab(kSite));
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
    }

    // Searches the one database and opens the full-text page of its sample
    // hit, ready to be added.
    void openFullTextPage()
    {
        openPage("tbSearchPatents");
        type("edtTitle", QStringLiteral("motor"));
        clickGroupItem("ckgrpWebsites", brevant::database(kSite).checkIndex);
        click("btnPerformSearch");
        ASSERT_TRUE(waitFor([&] { return resultTabShown(kSite); }, kPageLoadMs)) << shown();
        openResultTab();
        QWebEngineView* view = resultView(kSite);
        ASSERT_NE(view, nullptr);
        const QString base = QString::fromStdString(databasesBase());
        ASSERT_TRUE(
            waitFor([&] { return view->url().toString().contains(base) && !view->page()->isLoading(); },
                kFirstListMs))
            << view->url().toString().toStdString();
        const std::vector<brevant::localdb::SamplePage> pages = brevant::localdb::samplePages();
        const auto sample = std::find_if(pages.begin(), pages.end(),
            [](const brevant::localdb::SamplePage& p) { return p.websiteId == brevant::websiteId(kSite); });
        ASSERT_NE(sample, pages.end());
        const QString link = QString::fromStdString(sample->path);
        ASSERT_TRUE(waitFor(
            [&] {
                return clickLink(view, link)
                    && waitFor([&] { return view->url().toString().contains(link); }, 5000);
            },
            kPageLoadMs));
        QAbstractButton* add = resultButton(kSite, "AddPageToReport");
        ASSERT_TRUE(waitFor([&] { return add->isEnabled() && !view->page()->isLoading(); }, kPageLoadMs));
    }

    // Presses Add Page To Report and puts the page into a new report: an
    // offer of an existing report is declined, the name typed into the name
    // question.
    void addPage(const QString& name)
    {
        answerDialogs([name](QWidget* dialog) {
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("edtInputDlg"))) {
                edit->setText(name);
                return QStringLiteral("btnInputDlgOk");
            }
            return QStringLiteral("btnNo");
        });
        click(resultButton(kSite, "AddPageToReport"));
        stopAnsweringDialogs();
    }

    std::vector<std::string> reportsOf(const std::string& user)
    {
        std::vector<std::string> names;
        for (const auto& row : query("SELECT r.name FROM reports r JOIN accounts a ON a.id = r.account_id "
                                     "WHERE a.username = '"
                 + user + "' ORDER BY r.name"))
            names.push_back(row[0]);
        return names;
    }
};

TEST_F(SessionJourney, RefusalsKeepTheSessionAndLogoutLeavesNoReportBehind)
{
    ASSERT_NO_FATAL_FAILURE(signUpAndLogIn("Ann", "Lee", "ann@example.org"));
    ASSERT_NO_FATAL_FAILURE(openFullTextPage());

    // A report name left empty: the service refuses the page.
    addPage(QString());
    EXPECT_EQ(message().caption, "Error") << shown();
    EXPECT_EQ(message().text, "Please give the report a name.");
    dismissMessage();
    // The refusal signed nobody out: the lists come, the account stays.
    openPage("tbMyReports");
    EXPECT_EQ(message().caption, "Information") << shown();
    EXPECT_EQ(message().text, kUpToDate);
    dismissMessage();
    click("btnReportRefresh");
    EXPECT_EQ(message().text, kUpToDate) << shown();
    dismissMessage();
    EXPECT_EQ(pageTabText("tbLogout"), "Log out - Ann Lee");
    EXPECT_EQ(field("edtMyDetailsUsername"), "ann@example.org");

    // A page into the report "Alpha", and the list filtered to it.
    openResultTab();
    addPage(QStringLiteral("Alpha"));
    EXPECT_EQ(message().caption, "Information") << shown();
    dismissMessage();
    openPage("tbMyReports");
    dismissMessage();
    ASSERT_EQ(gridRows("dbgrdMyReports").size(), 1u) << shown();
    type("edtReportTitle", QStringLiteral("Alp"));
    click("btnReportsSearch");
    ASSERT_EQ(gridRows("dbgrdMyReports").size(), 1u);

    // Registering a name that is taken, while signed in: refused, and the
    // grids of the signed-in user stay as they were.
    registerUser("Bo", "Berg", "ann@example.org", "Other1");
    EXPECT_EQ(message().caption, "Error") << shown();
    EXPECT_TRUE(message().text.contains("already registered")) << shown();
    dismissMessage();
    EXPECT_EQ(gridRows("dbgrdMyReports").size(), 1u);
    EXPECT_EQ(control<QLabel>("lblReportsRecordCount")->text(), "Record Count 1");
    EXPECT_EQ(pageTabText("tbLogout"), "Log out - Ann Lee");
    openPage("tbMySearches");
    EXPECT_EQ(message().text, kUpToDate) << shown();
    dismissMessage();

    // The next account on this window: no report offered, no filter left.
    logOut();
    EXPECT_EQ(field("edtReportTitle"), QString());
    ASSERT_NO_FATAL_FAILURE(signUpAndLogIn("Bo", "Berg", "bo@example.org"));
    const int before = int(answeredDialogs().size());
    openResultTab();
    addPage(QStringLiteral("Beta"));
    EXPECT_EQ(message().caption, "Information") << shown();
    dismissMessage();
    const QStringList asked = answeredDialogs().mid(before);
    ASSERT_EQ(asked.size(), 1) << asked.join('\n').toStdString();
    EXPECT_FALSE(asked[0].contains("existing report")) << asked[0].toStdString();
    openPage("tbMyReports");
    dismissMessage();
    ASSERT_EQ(gridRows("dbgrdMyReports").size(), 1u) << shown();
    EXPECT_EQ(gridCell("dbgrdMyReports", 0, QStringLiteral("Report Name")), "Beta");

    EXPECT_EQ(reportsOf("ann@example.org"), std::vector<std::string> { "Alpha" });
    EXPECT_EQ(reportsOf("bo@example.org"), std::vector<std::string> { "Beta" });
}

} // namespace
