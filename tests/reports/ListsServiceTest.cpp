// The three list pages filled from the reference report service: an account
// with a stored search, a report and a pending page, refreshed on the form.

#include "FormTestSupport.h"
#include "ServiceProcess.h"
#include "search/UrlEncode.h"

#include <QDate>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using brevant::server::clientside::ServiceProcess;

QString cell(QTableView* grid, int row, int column)
{
    return grid->model()->data(grid->model()->index(row, column)).toString();
}

TEST(ListsService, GetLatestDataShowsWhatTheServiceHolds)
{
    ServiceProcess service;
    brevant::TKLEVRequest request;
    request.statuscd = 1; // register
    request.userprofile = { "", "Ann", "Lee", "ann@x.org", "pw", 0 };
    brevant::TKLEVResponse answer = service.exchange(request);
    ASSERT_EQ(answer.statuscd, 6) << answer.messagetext;
    request.userprofile = answer.userprofile;

    request.statuscd = 2; // search
    request.searchlist = { { "EspaceNet", 1, "drill", "", "", 0 }, { "Wipo", 2, "caf\xC3\xA9", "", "", 0 } };
    answer = service.exchange(request);
    ASSERT_EQ(answer.statuscd, 9) << answer.messagetext;
    request.searchguid = answer.searchguid;

    request.statuscd = 20; // add a page
    request.reportname = "Drill report";
    request.addpageurl = brevant::URLEncode(std::string_view("http://127.0.0.1:1/patent?id=1"));
    request.patentno = "US1";
    request.patenttitle = "Drill";
    request.requestwebsiteid = 1;
    request.imageguid = "{11111111-2222-3333-4444-555555555555}";
    service.exchange(request);

    brevant::FakeBrowserFactory browsers;
    TPluginTestForm form(nullptr, nullptr);
    TestAccess::Exchange(form).setServer("127.0.0.1", service.port());
    TestAccess::Request(form).userprofile = request.userprofile;
    TestAccess::LoggedIn(form) = true;
    form.ui.btnReportRefresh->setEnabled(true);
    form.ui.btnReportRefresh->click();

    EXPECT_EQ(form.ui.pnlMessage->caption(), QStringLiteral("Information"));
    ASSERT_EQ(form.ui.dbgrdMyReports->model()->rowCount(), 1);
    EXPECT_EQ(cell(form.ui.dbgrdMyReports, 0, 0), QStringLiteral("Drill report"));
    // The service's date of today, read and shown in the short date format.
    EXPECT_EQ(
        cell(form.ui.dbgrdMyReports, 0, 1), QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")));
    EXPECT_EQ(form.ui.lblReportsRecordCount->text(), QStringLiteral("Record Count 1"));
    ASSERT_EQ(form.ui.dbgrdMySearches->model()->rowCount(), 2);
    EXPECT_EQ(cell(form.ui.dbgrdMySearches, 0, 0), QStringLiteral("EspaceNet"));
    EXPECT_EQ(cell(form.ui.dbgrdMySearches, 1, 2), QString::fromUtf8("caf\xC3\xA9"));
    ASSERT_EQ(form.ui.dbgPendingPages->model()->rowCount(), 1);
    EXPECT_EQ(cell(form.ui.dbgPendingPages, 0, 0), QStringLiteral("EspaceNet"));
    EXPECT_EQ(cell(form.ui.dbgPendingPages, 0, 2), QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    EXPECT_TRUE(form.ui.tlbrMain->isTabVisible(form.ui.tlbrMain->indexOf(form.ui.tbPending)));

    if (const char* dir = std::getenv("BREVANT_SHOT_DIR")) {
        form.resize(984, 840);
        form.show();
        form.ui.pnlMessage->hide();
        for (QWidget* page : { form.ui.tbMyReports, form.ui.tbMySearches, form.ui.tbPending }) {
            form.ui.tlbrMain->setCurrentWidget(page);
            QTest::qWait(50);
            form.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/service-") + page->objectName()
                + QStringLiteral(".png"));
        }
    }
}

} // namespace
