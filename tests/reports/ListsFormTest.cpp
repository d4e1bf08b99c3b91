// The My Reports, My Searches and Report Pages Pending pages on the real form,
// against a local report service: fills after list answers, filters, the
// refresh buttons and the re-run of a stored search.

#include "FormTestSupport.h"
#include "StandInService.h"
#include "platform/config/Config.h"
#include "search/Databases.h"
#include "search/QueryBuilders.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using brevant::Website;
using Names = std::vector<std::string>;

struct Report
{
    std::string name;
    std::string date = "03/04/2024";
};
struct Search
{
    std::string websitename;
    int websiteid;
    std::string title;
    std::string abstract = "";
    std::string body = "";
    std::string guid = "{S}";
};
struct Pending
{
    int websiteid;
    std::string report;
    int status;
};

// A list answer as the service lays it out (texts in Windows-1252).
std::string ListAnswer(int code, const std::string& message, const std::vector<Report>& reports,
    const std::vector<Search>& searches, const std::vector<Pending>& pending = {})
{
    std::string a = "<klevresponse><statuscd>" + std::to_string(code) + "</statuscd><guid>{U}</guid><message>"
        + message + "</message><userprofile><guid>{U}</guid><username>ann</username><notifyme>0</notifyme>"
        + "</userprofile><messagetype>0</messagetype>";
    for (const Report& r : reports)
        a += "<viewdownloadreports><searchguid>{R}</searchguid><usersid>42</usersid><reportname>" + r.name
            + "</reportname><date>" + r.date + "</date></viewdownloadreports>";
    for (const Search& s : searches)
        a += "<viewmysearches><websitename>" + s.websitename + "</websitename><websiteid>"
            + std::to_string(s.websiteid) + "</websiteid><title>" + s.title + "</title><abstract>"
            + s.abstract + "</abstract><body>" + s.body + "</body><searchguid>" + s.guid
            + "</searchguid><searchdate>03/05/2024</searchdate></viewmysearches>";
    for (const Pending& p : pending)
        a += "<pendingimages><websiteid>" + std::to_string(p.websiteid)
            + "</websiteid><imageguid>{I}</imageguid>" + "<reportname>" + p.report + "</reportname><status>"
            + std::to_string(p.status) + "</status><date>06/03/2024</date></pendingimages>";
    return a + "</klevresponse>";
}

// Saves a picture of the form when BREVANT_SHOT_DIR names a folder.
void saveShot(QWidget* form, const char* name)
{
    if (const char* dir = std::getenv("BREVANT_SHOT_DIR"))
        form->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
}

class ListsForm : public ::testing::Test, protected FormWithFakes
{
protected:
    void SetUp() override
    {
        TestAccess::Exchange(f()).setServer("127.0.0.1", service.port());
        // As a login leaves them.
        for (QPushButton* b : { ui().btnReportsSearch, ui().btnReportsClearFilter, ui().btnReportRefresh,
                 ui().btnMySearchesSearch, ui().btnSearchesClearFilter, ui().btnSearchesRefresh,
                 ui().btnMySearchesViewData })
            b->setEnabled(true);
        TestAccess::LoggedIn(f()) = true;
        form->resize(984, 840);
    }

    TPluginTestForm& f() { return *form; }
    TPluginTestFormUi& ui() { return form->ui; }

    void answerWith(const std::string& text) { service.answerEvery(text); }
    std::vector<std::string> requests() { return service.targets(); }

    // The shown texts of a grid column, top to bottom.
    static Names column(QTableView* grid, const char* title)
    {
        const QAbstractItemModel* m = grid->model();
        int c = 0;
        while (c < m->columnCount() && m->headerData(c, Qt::Horizontal).toString() != QLatin1String(title))
            ++c;
        Names out;
        for (int r = 0; r < m->rowCount(); ++r)
            out.push_back(m->data(m->index(r, c)).toString().toStdString());
        return out;
    }
    static Names shownTitles(QTableView* grid)
    {
        Names out;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (!grid->isColumnHidden(c))
                out.push_back(grid->model()->headerData(c, Qt::Horizontal).toString().toStdString());
        return out;
    }
    bool pendingTabShown() { return ui().tlbrMain->isTabVisible(ui().tlbrMain->indexOf(ui().tbPending)); }
    QString message() { return ui().mmoMessage->toPlainText(); }
    QString caption() { return ui().pnlMessage->caption(); }

    brevant::test::StandInService service;
};

const std::vector<Search> kSearches = {
    { "USPTO Applications", 4, "coil" },
    { "USPTO", 0, "coil" },
    { "Google Patents", 3, "coil spring" },
    { "Google Patents", 3, "valve" },
    { "EspaceNet", 1, "pump", "fluid", "pressure", "{ESP}" },
    { "Wipo", 2, "antenna", "radio", "", "{WIPO}" },
};

TEST_F(ListsForm, ListAnswerFillsTheThreePages)
{
    answerWith(ListAnswer(22, "Your lists are up to date.",
        { { "R1" }, { "R2", "2024-03-04" }, { "R3", "" } }, { { "EspaceNet", 1, "S1" }, { "Wipo", 2, "S2" } },
        { { 0, "P1", 0 }, { 3, "P2", 1 }, { 9, "P3", 7 }, { 4, "P4", 2 } }));
    EXPECT_FALSE(pendingTabShown());
    ui().btnReportRefresh->click();

    // The request asks for the lists and nothing else changed in it.
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_NE(requests()[0].find("%3Cstatuscd%3E21%3C%2Fstatuscd%3E"), std::string::npos);

    EXPECT_EQ(column(ui().dbgrdMyReports, "Report Name"), (Names { "R3", "R2", "R1" }));
    // A date in the short date format shows in it; one that is not a date
    // shows as sent; none stays empty.
    EXPECT_EQ(column(ui().dbgrdMyReports, "Date"), (Names { "", "2024-03-04", "03/04/2024" }));
    EXPECT_EQ(ui().lblReportsRecordCount->text(), QStringLiteral("Record Count 3"));
    EXPECT_EQ(shownTitles(ui().dbgrdMyReports), (Names { "Report Name", "Date" }));

    EXPECT_EQ(column(ui().dbgrdMySearches, "Title"), (Names { "S1", "S2" }));
    EXPECT_EQ(ui().lblSearchesRecordCount->text(), QStringLiteral("Record Count 2"));
    EXPECT_EQ(shownTitles(ui().dbgrdMySearches),
        (Names { "Website Name", "Title", "Abstract", "Body", "Search Date" }));

    EXPECT_EQ(column(ui().dbgPendingPages, "ReportName"), (Names { "P4", "P3", "P2", "P1" }));
    EXPECT_EQ(column(ui().dbgPendingPages, "Status"), (Names { "Completed", "", "Failed", "Pending" }));
    EXPECT_EQ(column(ui().dbgPendingPages, "WebsiteName"),
        (Names { "USPTO Applications", "", "Google Patents", "USPTO" }));
    EXPECT_EQ(shownTitles(ui().dbgPendingPages),
        (Names { "WebsiteName", "ReportName", "ImageGUID", "Status", "Date" }));
    EXPECT_TRUE(pendingTabShown());

    EXPECT_EQ(caption(), QStringLiteral("Information"));
    EXPECT_EQ(message(), QStringLiteral("Your lists are up to date."));
    // The row posted last is the current one, and the grid shows it selected.
    EXPECT_EQ(ui().dbgrdMyReports->selectionModel()->selectedRows().value(0).row(), 0);

    // The grids take no edits.
    EXPECT_EQ(ui().dbgrdMyReports->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(ui().dbgrdMyReports->selectionBehavior(), QAbstractItemView::SelectRows);

    ui().tlbrMain->setCurrentWidget(ui().tbMyReports);
    form->show();
    QTest::qWait(50);
    saveShot(form.get(), "lists-my-reports.png");
    ui().pnlMessage->hide();
    ui().tlbrMain->setCurrentWidget(ui().tbPending);
    QTest::qWait(50);
    saveShot(form.get(), "lists-pending.png");
}

TEST_F(ListsForm, PendingTabIsShownByPendingItemsAndNeverHiddenByAFill)
{
    answerWith(ListAnswer(22, "ok", {}, { { "Wipo", 2, "S" } }));
    ui().DBAdvGlowButton1->click();
    EXPECT_FALSE(pendingTabShown());
    answerWith(ListAnswer(22, "ok", {}, { { "Wipo", 2, "S" } }, { { 1, "P", 0 } }));
    ui().DBAdvGlowButton1->click();
    EXPECT_TRUE(pendingTabShown());
    answerWith(ListAnswer(22, "ok", {}, { { "Wipo", 2, "S" } }));
    ui().DBAdvGlowButton1->click();
    EXPECT_TRUE(pendingTabShown());
    EXPECT_EQ(ui().dbgPendingPages->model()->rowCount(), 0);
}

TEST_F(ListsForm, RefreshAnswersShowAsTheirKindAndGetLatestStatusNeverSpeaks)
{
    struct Case
    {
        int code;
        const char* caption; // null: no message
    };
    for (const Case c : { Case { 22, "Information" }, Case { 7, "Error" }, Case { 4, nullptr } }) {
        for (QPushButton* button :
            { ui().btnReportRefresh, ui().btnSearchesRefresh, ui().DBAdvGlowButton1 }) {
            ui().pnlMessage->hide();
            answerWith(ListAnswer(c.code, "Said " + std::to_string(c.code), {}, {}));
            button->click();
            const bool speaks = c.caption && button != ui().DBAdvGlowButton1;
            EXPECT_EQ(!ui().pnlMessage->isHidden(), speaks)
                << c.code << " " << button->objectName().toStdString();
            if (speaks) {
                EXPECT_EQ(caption(), QLatin1String(c.caption));
                EXPECT_EQ(message(), QStringLiteral("Said %1").arg(c.code));
            }
        }
    }
}

TEST_F(ListsForm, FailedRefreshKeepsTheRowsAndShowsOnlyTheTransportError)
{
    answerWith(ListAnswer(22, "ok", { { "R1" } }, { { "Wipo", 2, "S" } }));
    ui().btnReportRefresh->click();
    const brevant::test::RefusedPort refused;
    TestAccess::Exchange(f()).setServer("127.0.0.1", refused.port());
    ui().btnReportRefresh->click();
    EXPECT_EQ(caption(), QStringLiteral("Error"));
    EXPECT_TRUE(message().startsWith(QStringLiteral("Error Message: "))) << message().toStdString();
    EXPECT_EQ(column(ui().dbgrdMyReports, "Report Name"), (Names { "R1" }));
}

TEST_F(ListsForm, ReportFilterNarrowsTheGridAndOutlivesARefresh)
{
    answerWith(ListAnswer(22, "ok",
        { { "Q1 patents" }, { "old q1" }, { "q2" }, { "o'brien" }, { "\xC4rger" /* Ärger */ } },
        { { "Wipo", 2, "S" } }));
    ui().btnReportRefresh->click();

    struct Case
    {
        const char* typed;
        Names rows;
        const char* count;
    };
    for (const Case& c : {
             Case { "q1", { "old q1", "Q1 patents" }, "Record Count 2" },
             Case { "o'b", { "o'brien" }, "Record Count 1" },
             Case { "\xC3\xA4", { "\xC3\x84rger" }, "Record Count 1" }, // ä finds Ä
             Case { "   ", { "\xC3\x84rger" }, "Record Count 1" }, // blank: the filter stays
             Case { "zzz", {}, "Record Count 0" },
         }) {
        ui().edtReportTitle->setText(QString::fromUtf8(c.typed));
        ui().btnReportsSearch->click();
        EXPECT_EQ(column(ui().dbgrdMyReports, "Report Name"), c.rows) << c.typed;
        EXPECT_EQ(ui().lblReportsRecordCount->text(), QLatin1String(c.count)) << c.typed;
        EXPECT_EQ(ui().lblReportStatus->text(), QString());
    }

    ui().edtReportTitle->setText(QStringLiteral("q1"));
    ui().btnReportsSearch->click();
    answerWith(ListAnswer(22, "ok", { { "q1 new" }, { "Q1 patents" }, { "other" } }, { { "Wipo", 2, "S" } }));
    ui().btnReportRefresh->click();
    EXPECT_EQ(column(ui().dbgrdMyReports, "Report Name"), (Names { "Q1 patents", "q1 new" }));
    EXPECT_EQ(ui().lblReportsRecordCount->text(), QStringLiteral("Record Count 3"));

    ui().btnReportsClearFilter->click();
    EXPECT_EQ(column(ui().dbgrdMyReports, "Report Name"), (Names { "other", "Q1 patents", "q1 new" }));
    EXPECT_EQ(ui().lblReportsRecordCount->text(), QStringLiteral("Record Count 3"));
}

TEST_F(ListsForm, SearchFilterChoosesTheDatabaseByItsId)
{
    answerWith(ListAnswer(22, "ok", {}, kSearches));
    ui().btnSearchesRefresh->click();
    struct Case
    {
        Website database;
        const char* title;
        const char* body;
        Names rows;
    };
    for (const Case& c : {
             Case { Website::USPTO, "", "", { "coil" } },
             Case { Website::USPTOApplications, "", "", { "coil" } },
             Case { Website::GooglePatents, "COIL", "", { "coil spring" } },
             Case { Website::GooglePatents, "", "", { "coil spring", "valve" } },
             Case { Website::EspaceNet, "pump", "press", { "pump" } },
             Case { Website::EspaceNet, "pump", "vacuum", {} },
         }) {
        ui().rdgrpMySearchesWebsites->setItemIndex(brevant::database(c.database).checkIndex);
        ui().edtMySearchesTitle->setText(QString::fromUtf8(c.title));
        ui().edtMySearchesBody->setText(QString::fromUtf8(c.body));
        ui().btnMySearchesSearch->click();
        EXPECT_EQ(column(ui().dbgrdMySearches, "Title"), c.rows) << c.title;
        EXPECT_EQ(ui().lblSearchesRecordCount->text(), QStringLiteral("Record Count %1").arg(c.rows.size()));
        EXPECT_EQ(ui().lblSearchesStatus->text(), QString());
    }
    // The two USPTO databases stay apart.
    ui().rdgrpMySearchesWebsites->setItemIndex(brevant::database(Website::USPTO).checkIndex);
    ui().edtMySearchesTitle->clear();
    ui().edtMySearchesBody->clear();
    ui().btnMySearchesSearch->click();
    EXPECT_EQ(column(ui().dbgrdMySearches, "Website Name"), (Names { "USPTO" }));

    ui().btnSearchesClearFilter->click();
    EXPECT_EQ(ui().dbgrdMySearches->model()->rowCount(), static_cast<int>(kSearches.size()));
    EXPECT_EQ(ui().lblSearchesRecordCount->text(), QStringLiteral("Record Count 6"));
}

TEST_F(ListsForm, ViewSearchDataOpensTheStoredSearchAtOnce)
{
    answerWith(ListAnswer(22, "ok", {}, kSearches));
    ui().btnSearchesRefresh->click();
    const auto select = [&](int row) { ui().dbgrdMySearches->selectRow(row); };

    // EspaceNet: a plain navigation, its tab shown and made active at once.
    select(4);
    ui().btnMySearchesViewData->click();
    auto* espacenet = browsers.browser(QStringLiteral("wbEspaceNet"));
    ASSERT_NE(espacenet, nullptr);
    ASSERT_EQ(espacenet->navigations().size(), 1u);
    const auto hosts = brevant::SearchHosts::fromConfig(brevant::config());
    EXPECT_EQ(espacenet->navigations()[0].url.toString().toStdString(),
        brevant::buildSearchRequest(1, "pump", "fluid", "pressure", 0, hosts).url);
    EXPECT_TRUE(espacenet->navigations()[0].postData.isEmpty());
    EXPECT_EQ(TestAccess::Request(f()).searchguid, "{ESP}");
    EXPECT_FALSE(ui().pgcResults->isHidden());
    EXPECT_EQ(ui().pgcResults->currentWidget(), ui().tbEspaceNet);
    EXPECT_TRUE(ui().pgcResults->isTabVisible(ui().pgcResults->indexOf(ui().tbEspaceNet)));
    EXPECT_EQ(ui().tlbrMain->currentIndex(), 1);
    EXPECT_TRUE(ui().pnlEspaceNet->isHidden());

    // WIPO: the search form is posted; the EspaceNet tab from before is gone.
    select(5);
    ui().btnMySearchesViewData->click();
    auto* wipo = browsers.browser(QStringLiteral("wbWipo"));
    ASSERT_EQ(wipo->navigations().size(), 1u);
    const brevant::SearchRequest expected = brevant::buildSearchRequest(2, "antenna", "radio", "", 0, hosts);
    EXPECT_EQ(wipo->navigations()[0].url.toString().toStdString(), expected.url);
    EXPECT_EQ(wipo->navigations()[0].postData.toStdString(), expected.postBody);
    EXPECT_EQ(wipo->navigations()[0].headers,
        (brevant::WebBrowser::Headers { { "Content-Type", "application/x-www-form-urlencoded" } }));
    EXPECT_EQ(ui().pgcResults->currentWidget(), ui().tbWipo);
    EXPECT_FALSE(ui().pgcResults->isTabVisible(ui().pgcResults->indexOf(ui().tbEspaceNet)));
    EXPECT_EQ(TestAccess::Request(f()).searchguid, "{WIPO}");
}

TEST_F(ListsForm, ViewSearchDataOnAnEmptyTableOpensAnEmptyUsptoSearch)
{
    answerWith(ListAnswer(22, "ok", {}, {}));
    ui().btnSearchesRefresh->click();
    TestAccess::Request(f()).searchguid = "{OLD}";
    ui().btnMySearchesViewData->click();
    auto* uspto = browsers.browser(QStringLiteral("wbUSPTO"));
    ASSERT_EQ(uspto->navigations().size(), 1u);
    EXPECT_EQ(uspto->navigations()[0].url.toString().toStdString(),
        brevant::buildSearchRequest(0, "", "", "", 0, brevant::SearchHosts::fromConfig(brevant::config()))
            .url);
    EXPECT_EQ(ui().pgcResults->currentWidget(), ui().tbUSPTO);
    EXPECT_EQ(TestAccess::Request(f()).searchguid, "");
}

TEST_F(ListsForm, ClosedTablesShowNothingAndSearchButtonsLeaveThemAlone)
{
    // Before the first list answer the report and search tables are closed.
    ui().edtReportTitle->setText(QStringLiteral("x"));
    ui().btnReportsSearch->click();
    ui().btnMySearchesSearch->click();
    EXPECT_EQ(ui().lblReportsRecordCount->text(), QStringLiteral("Record Count:"));
    EXPECT_TRUE(TestAccess::PendingPages(f()).isOpen());

    answerWith(ListAnswer(22, "ok", { { "R1" } }, { { "Wipo", 2, "S" } }, { { 1, "P", 0 } }));
    ui().btnReportRefresh->click();
    TestAccess::CloseListTables(f());
    for (QTableView* grid : { ui().dbgrdMyReports, ui().dbgrdMySearches, ui().dbgPendingPages })
        EXPECT_EQ(grid->model()->rowCount(), 0) << grid->objectName().toStdString();
    EXPECT_FALSE(TestAccess::MyReports(f()).isOpen());
    EXPECT_FALSE(TestAccess::PendingPages(f()).isOpen());
}

TEST_F(ListsForm, MySearchesPageWithRows)
{
    answerWith(ListAnswer(22, "ok", {}, kSearches));
    ui().btnSearchesRefresh->click();
    ui().pnlMessage->hide();
    ui().tlbrMain->setCurrentWidget(ui().tbMySearches);
    form->show();
    QTest::qWait(50);
    saveShot(form.get(), "lists-my-searches.png");
    // Labels name their fields for assistive technology.
    EXPECT_EQ(ui().lblMySearchesTitle->buddy(), ui().edtMySearchesTitle);
    EXPECT_EQ(ui().lblReportTitle->buddy(), ui().edtReportTitle);
    EXPECT_FALSE(ui().dbgrdMySearches->accessibleName().isEmpty());
}

} // namespace
