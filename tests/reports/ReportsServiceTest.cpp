// A page added from a result tab, captured by the reference report service,
// and the finished report printed and e-mailed, on the real browser engine.

#include "FormTestSupport.h"
#include "ModalAnswer.h"
#include "ServiceProcess.h"
#include "platform/browser/WebBrowser.h"
#include "ui/KLEVInputForm.h"
#include "ui/widgets/BrowserHost.h"

#include <httplib.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using brevant::Website;
using brevant::server::clientside::ServiceProcess;
using Access = TestAccess;

void SaveShot(QWidget* form, const char* name)
{
    if (const char* dir = std::getenv("BREVANT_SHOT_DIR")) {
        QTest::qWait(3000); // a PDF paints a while after it has loaded
        form->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
    }
}

TEST(ReportsService, AddedPageIsCapturedThenPrintedAndMailed)
{
    httplib::Server pages;
    pages.Get("/patent.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>Drill</title></head><body><h1>US 1 234 567 Cooled drill</h1>"
                        "<p>A drill with a cooling channel.</p></body></html>",
            "text/html");
    });
    const int pagesPort = pages.bind_to_any_port("127.0.0.1");
    std::thread pagesThread([&] { pages.listen_after_bind(); });
    struct Stop
    {
        httplib::Server& server;
        std::thread& thread;
        ~Stop()
        {
            server.stop();
            thread.join();
        }
    } stop { pages, pagesThread };

    ServiceProcess service;
    brevant::TKLEVRequest account;
    account.statuscd = 1; // register
    account.userprofile = { "", "Ann", "Lee", "ann@x.org", "pw", 0 };
    const brevant::TKLEVResponse registered = service.exchange(account);
    ASSERT_EQ(registered.statuscd, 6) << registered.messagetext;

    auto form = std::make_unique<TPluginTestForm>(nullptr, nullptr);
    TPluginTestForm& f = *form;
    f.resize(984, 840);
    f.show();
    Access::Exchange(f).setServer("127.0.0.1", service.port());
    Access::Request(f).userprofile = registered.userprofile;
    Access::LoggedIn(f) = true;
    for (QPushButton* b : { f.ui.btnReportRefresh, f.ui.btnPrintReport, f.ui.btnEmailReport })
        b->setEnabled(true);

    // The page a result browser has loaded, as it leaves it for adding.
    DatabaseSlot& wipo = Access::Slot(f, Website::Wipo);
    wipo.FURL = "http://127.0.0.1:" + std::to_string(pagesPort) + "/patent.html";
    wipo.FPatNo = "US1234567";
    wipo.FPatentTitle = "Cooled drill";
    wipo.btnAddPageToReport->setEnabled(true);

    brevant::test::AnswerNextModal([](QWidget* modal) {
        auto* input = qobject_cast<TfrmKLEVInput*>(modal);
        input->ui.edtInputDlg->setText(QStringLiteral("Drills"));
        input->ui.btnInputDlgOk->click();
    });
    QTest::mouseClick(wipo.btnAddPageToReport, Qt::LeftButton);
    ASSERT_EQ(Access::PendingPages(f).totalCount(), 1) << f.ui.mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(Access::PendingPages(f).value(0, "Status").toString(), QStringLiteral("Pending"));
    EXPECT_TRUE(f.ui.tlbrMain->isTabVisible(f.ui.tlbrMain->indexOf(f.ui.tbPending)));
    f.ui.tlbrMain->setCurrentWidget(f.ui.tbPending);
    SaveShot(&f, "pending-page.png");

    // Get Latest Status until the service has captured the page.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            f.ui.DBAdvGlowButton1->click();
            return Access::PendingPages(f).totalCount() == 1
                && Access::PendingPages(f).value(0, "Status").toString() == QStringLiteral("Completed");
        },
        90000));
    SaveShot(&f, "pending-completed.png");

    // The report is listed; print it.
    f.ui.btnReportRefresh->click();
    ASSERT_EQ(Access::MyReports(f).recordCount(), 1);
    Access::MyReports(f).setCurrentRow(0);
    f.ui.pnlMessage->hide();
    QTest::mouseClick(f.ui.btnPrintReport, Qt::LeftButton);
    ASSERT_EQ(Access::TempReportList(f)->size(), 1u) << f.ui.lblPrint->text().toStdString();
    brevant::WebBrowser* viewer = f.ui.wbPrintReport->browser();
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(Access::TempReportList(f)->front()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->hasDocument() && viewer->url() == file; }, 30000));
    EXPECT_TRUE(viewer->documentHtml().contains(QStringLiteral("application/pdf"), Qt::CaseInsensitive));
    EXPECT_EQ(f.ui.mmoMessage->toPlainText(), QStringLiteral("Your report \"Drills\" is ready."));
    f.ui.pnlMessage->hide();
    SaveShot(&f, "print-view.png");

    // E-mail: the service says where the mail went.
    QTest::mouseClick(f.ui.btnEmailReport, Qt::LeftButton);
    const QString mailed = f.ui.mmoMessage->toPlainText();
    EXPECT_EQ(f.ui.pnlMessage->caption(), QStringLiteral("Information"));
    EXPECT_TRUE(mailed.startsWith(QStringLiteral("The report \"Drills\" has been e-mailed to ann@x.org.")))
        << mailed.toStdString();
    EXPECT_TRUE(mailed.contains(QStringLiteral("outbox"))) << mailed.toStdString();
    int mails = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(service.dataDir() / "outbox", ec))
        mails += e.path().extension() == ".eml" ? 1 : 0;
    EXPECT_EQ(mails, 1);
    SaveShot(&f, "email-report.png");
    form.reset();
}

} // namespace
