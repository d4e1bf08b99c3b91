// Adding a result page to a report from the form: the name questions, what
// goes out on the add-page path, the pending row and the notices after it.

#include "ModalAnswer.h"
#include "ReportFormSupport.h"
#include "search/Databases.h"
#include "search/UrlEncode.h"
#include "ui/KLEVInputForm.h"
#include "ui/KLEVMsgDlgForm.h"
#include "ui/widgets/BrowserHost.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <regex>

namespace {

using brevant::Website;
using brevant::test::AnswerNextModal;
using Access = TestAccess;
using brevant::test::ReportAnswer;

// One answer to one dialog, in the order the dialogs come.
struct Step
{
    enum Kind { Name, Cancel, Yes, No } kind;
    std::string name = {};
};

const QString kAskName = QStringLiteral("name?");

// Answers the dialogs in order and notes each question: the first line of a
// confirmation, kAskName for the name dialog.
void AnswerDialogs(std::vector<Step> steps, std::shared_ptr<QStringList> asked)
{
    if (steps.empty())
        return;
    AnswerNextModal([steps, asked](QWidget* modal) {
        const Step step = steps.front();
        AnswerDialogs(std::vector<Step>(steps.begin() + 1, steps.end()), asked);
        if (auto* input = qobject_cast<TfrmKLEVInput*>(modal)) {
            asked->append(kAskName);
            if (step.kind == Step::Name) {
                input->ui.edtInputDlg->setText(QString::fromStdString(step.name));
                input->ui.btnInputDlgOk->click();
            } else {
                input->ui.btnInputDlgCancel->click();
            }
            return;
        }
        asked->append(modal->findChild<QLabel*>("Label1")->text());
        modal->findChild<QPushButton*>(step.kind == Step::Yes ? "btnYes" : "btnNo")->click();
    });
}

class AddPageForm : public ::testing::Test, protected FormWithFakes
{
protected:
    void SetUp() override
    {
        form->resize(984, 840);
        form->show();
        Access::Exchange(f()).setServer("127.0.0.1", service.port());
        Access::LoggedIn(f()) = true;
        service.answerEvery(ReportAnswer(20, "Queued by the service"));
        for (const brevant::Database& d : brevant::kDatabases) {
            DatabaseSlot& s = Access::Slot(f(), d.website);
            s.FURL = "http://" + std::string(d.name) + "/page";
            s.FPatNo = "NO-" + std::to_string(brevant::websiteId(d.website));
            s.FPatentTitle = "Title of " + std::string(d.name);
            // Part of a loaded result page, as the result browsers leave it.
            s.btnAddPageToReport->setEnabled(true);
        }
    }

    TPluginTestForm& f() { return *form; }

    // Presses a database's button, answering the dialogs; gives the questions asked.
    QStringList add(Website w, std::vector<Step> steps = {})
    {
        auto asked = std::make_shared<QStringList>();
        AnswerDialogs(std::move(steps), asked);
        QTest::mouseClick(Access::Slot(f(), w).btnAddPageToReport, Qt::LeftButton);
        QTest::qWait(20);
        return *asked;
    }

    bool pendingTabVisible()
    {
        return f().ui.tlbrMain->isTabVisible(f().ui.tlbrMain->indexOf(f().ui.tbPending));
    }
    std::string pendingValue(int row, const char* field)
    {
        return Access::PendingPages(f()).value(row, field).toString().toStdString();
    }
    QString message() { return f().ui.mmoMessage->toPlainText(); }

    brevant::test::StandInService service;
};

const QString kQueued = QStringLiteral(
    "Add Page request received and queued by the server. There may be a delay before the page is available.");

TEST_F(AddPageForm, LoggedOutEveryButtonAsksForALoginAndSendsNothing)
{
    Access::LoggedIn(f()) = false;
    for (const brevant::Database& d : brevant::kDatabases) {
        f().ui.pnlMessage->hide();
        EXPECT_TRUE(add(d.website).isEmpty());
        EXPECT_FALSE(f().ui.pnlMessage->isHidden()) << d.name;
        EXPECT_EQ(f().ui.pnlMessage->caption(), QStringLiteral("Information"));
        EXPECT_EQ(message(), QStringLiteral("In order to add the page to the report, you must first login."));
    }
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(Access::PendingPages(f()).totalCount(), 0);
}

TEST_F(AddPageForm, NameQuestionsRequestsAndPendingRows)
{
    Access::Slot(f(), Website::Wipo).FURL = "a/b c:d";

    // First add: the name is asked for.
    EXPECT_EQ(add(Website::Wipo, { { Step::Name, "Q1" } }), QStringList { kAskName });
    ASSERT_EQ(service.requests().size(), 1u);
    const auto first = service.requests()[0];
    EXPECT_EQ(first.path, "/AddPage");
    EXPECT_EQ(first.request.statuscd, 20);
    EXPECT_EQ(first.request.reportname, "Q1");
    EXPECT_EQ(first.request.addpageurl, "a%2Fb%20c%3Ad");
    EXPECT_EQ(first.request.patentno, "NO-2");
    EXPECT_EQ(first.request.patenttitle, "Title of Wipo");
    EXPECT_EQ(first.request.requestwebsiteid, 2);
    EXPECT_TRUE(std::regex_match(first.request.imageguid,
        std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})")))
        << first.request.imageguid;

    // The pending tab appears with the tool's own notice, and one row.
    EXPECT_TRUE(pendingTabVisible());
    EXPECT_EQ(f().ui.pnlMessage->caption(), QStringLiteral("Information"));
    EXPECT_EQ(message(), kQueued);
    ASSERT_EQ(Access::PendingPages(f()).totalCount(), 1);
    EXPECT_EQ(pendingValue(0, "WebsiteName"), "Wipo");
    EXPECT_EQ(pendingValue(0, "ReportName"), "Q1");
    EXPECT_EQ(pendingValue(0, "ImageGUID"), first.request.imageguid);
    EXPECT_EQ(pendingValue(0, "Status"), "Pending");
    EXPECT_EQ(pendingValue(0, "Date"), QDate::currentDate().toString("dd/MM/yyyy").toStdString());

    // Second add of the same page: the existing report is offered; a new
    // GUID, a second row, and now the service's own text.
    EXPECT_EQ(add(Website::Wipo, { { Step::Yes } }),
        QStringList { QStringLiteral("Do you want add this page to the existing report \"Q1\"?") });
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(service.requests()[1].request.reportname, "Q1");
    EXPECT_NE(service.requests()[1].request.imageguid, first.request.imageguid);
    EXPECT_EQ(Access::PendingPages(f()).totalCount(), 2);
    EXPECT_EQ(message(), QStringLiteral("Queued by the service"));

    // No, then Cancel: nothing goes out and the name stays.
    EXPECT_EQ(add(Website::Wipo, { { Step::No }, { Step::Cancel } }).size(), 2);
    EXPECT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(Access::ReportName(f()), "Q1");
    EXPECT_EQ(Access::PendingPages(f()).totalCount(), 2);

    // No, then a new name: the page goes into the new report.
    add(Website::Wipo, { { Step::No }, { Step::Name, "Q2" } });
    ASSERT_EQ(service.requests().size(), 3u);
    EXPECT_EQ(service.requests()[2].request.reportname, "Q2");
    EXPECT_EQ(Access::ReportName(f()), "Q2");

    // Every question started from the stored layout: both dialogs are gone.
    EXPECT_EQ(ConfirmDialog(), nullptr);
    EXPECT_EQ(InputDialog(), nullptr);
}

TEST_F(AddPageForm, FirstNameCancelledSendsNothing)
{
    EXPECT_EQ(add(Website::USPTO, { { Step::Cancel } }), QStringList { kAskName });
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(Access::ReportName(f()), "");
    EXPECT_FALSE(pendingTabVisible());
}

TEST_F(AddPageForm, EachDatabaseSendsItsIdAndFields)
{
    Access::ReportName(f()) = "R";
    for (const brevant::Database& d : brevant::kDatabases) {
        add(d.website, { { Step::Yes } });
        ASSERT_FALSE(service.requests().empty());
        const brevant::TKLEVRequest r = service.requests().back().request;
        EXPECT_EQ(r.requestwebsiteid, brevant::websiteId(d.website)) << d.name;
        EXPECT_EQ(r.addpageurl, brevant::URLEncode(Access::Slot(f(), d.website).FURL)) << d.name;
        EXPECT_EQ(r.patentno, Access::Slot(f(), d.website).FPatNo);
        EXPECT_EQ(pendingValue(Access::PendingPages(f()).currentRow(), "WebsiteName"), d.name);
    }
    EXPECT_EQ(service.requests().size(), brevant::kDatabases.size());
}

// The result browser keeps running while the name is asked for; a page that
// finishes loading meanwhile sets the address, number and title anew. The
// three that go out must be one page's.
TEST_F(AddPageForm, AddressNumberAndTitleAreReadTogetherAfterTheQuestions)
{
    for (const bool existing : { false, true }) {
        SCOPED_TRACE(existing ? "existing report" : "new report");
        DatabaseSlot& s = Access::Slot(f(), Website::GooglePatents);
        s.FURL = "http://google/first";
        AnswerNextModal([&](QWidget* modal) {
            s.FURL = existing ? "http://google/third" : "http://google/second";
            s.FPatNo = existing ? "US-3" : "US-2";
            s.FPatentTitle = existing ? "Third" : "Second";
            if (auto* input = qobject_cast<TfrmKLEVInput*>(modal)) {
                input->ui.edtInputDlg->setText(QStringLiteral("R"));
                input->ui.btnInputDlgOk->click();
            } else {
                modal->findChild<QPushButton*>("btnYes")->click();
            }
        });
        QTest::mouseClick(s.btnAddPageToReport, Qt::LeftButton);
        QTest::qWait(20);
        ASSERT_FALSE(service.requests().empty());
        const brevant::TKLEVRequest r = service.requests().back().request;
        EXPECT_EQ(r.addpageurl,
            brevant::URLEncode(std::string(existing ? "http://google/third" : "http://google/second")));
        EXPECT_EQ(r.patentno, existing ? "US-3" : "US-2");
        EXPECT_EQ(r.patenttitle, existing ? "Third" : "Second");
    }
}

TEST_F(AddPageForm, EspaceNetPageFramingPdfsOffersTheBibliographicPage)
{
    Access::ReportName(f()) = "R";
    Access::MasterPageURL(f()) = "http://espacenet/biblio?x=1";
    auto* browser
        = static_cast<brevant::FakeWebBrowser*>(Access::Slot(f(), Website::EspaceNet).wb->browser());
    const QUrl page(QStringLiteral("http://espacenet/page"));
    auto show = [&](const QString& text) {
        browser->setPage(page, { text, {}, {} });
        browser->navigate(page);
        browser->completeNavigation();
    };
    const QString question
        = QStringLiteral("This page has embedded PDF objects, and therefore cannot be added to the report.");

    // No: nothing is sent.
    show(QStringLiteral("Mosaics  EP 1 234 567"));
    EXPECT_EQ(add(Website::EspaceNet, { { Step::No } }), QStringList { question });
    EXPECT_TRUE(service.requests().empty());

    // Yes: the bibliographic page goes out, with the page's number.
    EXPECT_EQ(add(Website::EspaceNet, { { Step::Yes }, { Step::Yes } }).front(), question);
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].request.addpageurl,
        brevant::URLEncode(std::string("http://espacenet/biblio?x=1")));
    EXPECT_EQ(service.requests()[0].request.patentno, "NO-1");

    // The word past the first 100 characters does not count.
    show(QString(100, QLatin1Char('x')) + QStringLiteral("Mosaics"));
    EXPECT_EQ(add(Website::EspaceNet, { { Step::Yes } }).size(), 1);
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(service.requests()[1].request.addpageurl,
        brevant::URLEncode(Access::Slot(f(), Website::EspaceNet).FURL));
    EXPECT_EQ(ConfirmDialog(), nullptr);
}

TEST_F(AddPageForm, RefusedAddIsAnErrorAndLeavesNoRow)
{
    Access::ReportName(f()) = "R";
    service.answerEvery(ReportAnswer(7, "Only web pages can be added to a report."));
    add(Website::GooglePatents, { { Step::Yes } });
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(f().ui.pnlMessage->caption(), QStringLiteral("Error"));
    EXPECT_EQ(message(), QStringLiteral("Only web pages can be added to a report."));
    EXPECT_EQ(Access::PendingPages(f()).totalCount(), 0);
    EXPECT_FALSE(pendingTabVisible());

    // Any other answer is taken as queued, whatever its code.
    service.answerEvery(ReportAnswer(22, "Something else"));
    add(Website::GooglePatents, { { Step::Yes } });
    EXPECT_EQ(Access::PendingPages(f()).totalCount(), 1);
    EXPECT_EQ(message(), kQueued);
}

TEST_F(AddPageForm, UnreachableServiceLeavesNoRow)
{
    Access::ReportName(f()) = "R";
    const brevant::test::RefusedPort refused;
    Access::Exchange(f()).setServer("127.0.0.1", refused.port());
    add(Website::USPTOApplications, { { Step::Yes } });
    EXPECT_EQ(f().ui.pnlMessage->caption(), QStringLiteral("Error"));
    EXPECT_TRUE(message().startsWith(QStringLiteral("Error Message: "))) << message().toStdString();
    EXPECT_EQ(Access::PendingPages(f()).totalCount(), 0);
    EXPECT_FALSE(pendingTabVisible());
}

} // namespace
