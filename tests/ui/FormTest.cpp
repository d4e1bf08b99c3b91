// The main window: its state after start-up, its stored layout, shut-down,
// the message and request panels and the handler boundary.

#include "FormTestSupport.h"
#include "ModalAnswer.h"
#include "platform/config/Config.h"
#include "ui/DateFormat.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using brevant::test::AnswerNextModal;

namespace {

class Form : public ::testing::Test, protected FormWithFakes
{
protected:
    TPluginTestForm& f() { return *form; }
    template <class T = QWidget> T* control(const char* name)
    {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

TEST_F(Form, StartsOnSearchPatentsWithLogOutAndPendingTabsHidden)
{
    auto* main = f().ui.tlbrMain;
    EXPECT_EQ(main->currentIndex(), 0);
    EXPECT_EQ(main->currentWidget(), f().ui.tbSearchPatents);
    ASSERT_EQ(main->count(), 12);
    for (int i = 0; i < main->count(); ++i)
        EXPECT_EQ(main->isTabVisible(i), i != 9 && i != 11) << "tab " << i;
}

TEST_F(Form, StartsWithResultsPagerAndAllItsTabsHidden)
{
    auto* results = f().ui.pgcResults;
    EXPECT_TRUE(results->isHidden());
    ASSERT_EQ(results->count(), 6);
    for (int i = 0; i < results->count(); ++i)
        EXPECT_FALSE(results->isTabVisible(i)) << "tab " << i;
}

TEST_F(Form, StartsWithNoFloatingPanelVisible)
{
    for (const char* name : { "pnlRequest", "pnlForgotPassword", "pnlLogin", "pnlMessage", "pnlEspaceNet",
             "pnlGooglePatents", "pnlUSPTO", "pnlUSPTOApplications", "pnlWipo" })
        EXPECT_TRUE(control(name)->isHidden()) << name;
}

TEST_F(Form, StartsLoggedOutWithCountersZeroAndRecordsCreated)
{
    EXPECT_FALSE(TestAccess::LoggedIn(f()));
    EXPECT_FALSE(TestAccess::BusyFetchingData(f()));
    EXPECT_EQ(TestAccess::Counters(f()), std::vector<std::int32_t>(5, 0));
    EXPECT_TRUE(TestAccess::HasRecords(f()));
    ASSERT_NE(TestAccess::TempReportList(f()), nullptr);
    EXPECT_TRUE(TestAccess::TempReportList(f())->empty());
    for (const char* name : { "btnReportsSearch", "btnReportsClearFilter", "btnReportRefresh",
             "btnEmailReport", "btnPrintReport", "btnMySearchesSearch", "btnSearchesClearFilter",
             "btnSearchesRefresh", "btnMySearchesViewData", "btnUpdateDetails" })
        EXPECT_FALSE(control(name)->isEnabled()) << name;
}

TEST_F(Form, EachDatabaseSlotHoldsThatDatabasesWidgetsAndFields)
{
    for (const brevant::Database& d : brevant::kDatabases) {
        const QString caption = QString::fromUtf8(d.caption.data(), static_cast<qsizetype>(d.caption.size()));
        SCOPED_TRACE(caption.toStdString());
        DatabaseSlot& s = TestAccess::Slot(f(), d.website);
        EXPECT_EQ(s.website(), d.website);
        // The layout's captions are the table's long names.
        EXPECT_EQ(s.pnl->caption(), caption);
        EXPECT_EQ(f().ui.pgcResults->tabText(f().ui.pgcResults->indexOf(s.tb)).trimmed(), caption);
        EXPECT_TRUE(s.tb->isAncestorOf(s.wb));
        EXPECT_TRUE(s.tb->isAncestorOf(s.prg));
        for (QWidget* w : { static_cast<QWidget*>(s.btnAddPageToReport), static_cast<QWidget*>(s.btnGoBack),
                 static_cast<QWidget*>(s.btnRefresh), static_cast<QWidget*>(s.btnFindText) })
            EXPECT_TRUE(s.tb->isAncestorOf(w)) << w->objectName().toStdString();
        for (QWidget* w : { static_cast<QWidget*>(s.wbLogo), static_cast<QWidget*>(s.lblInfo),
                 static_cast<QWidget*>(s.lblTime), static_cast<QWidget*>(s.prgInfo) })
            EXPECT_TRUE(s.pnl->isAncestorOf(w)) << w->objectName().toStdString();
        EXPECT_FALSE(s.tmr->isActive());
        EXPECT_EQ(s.tmr->interval(), 1000);
        const bool usptoDatabase
            = d.website == brevant::Website::USPTO || d.website == brevant::Website::USPTOApplications;
        EXPECT_EQ(s.FPreviousURL != nullptr, usptoDatabase);
        // The counter is the form's own field: the counters read in check order.
        s.FCounter = 7;
        EXPECT_EQ(TestAccess::Counters(f())[static_cast<std::size_t>(d.checkIndex)], 7);
        s.FCounter = 0;
        // The database choices list the long names in check order.
        EXPECT_EQ(f().ui.ckgrpWebsites->items().value(d.checkIndex), caption);
        EXPECT_EQ(f().ui.rdgrpMySearchesWebsites->items().value(d.checkIndex), caption);
    }
}

TEST_F(Form, StartUpSetsTheShortDateFormat)
{
    EXPECT_EQ(brevant::FormatSettings().ShortDateFormat, "mm/dd/yyyy");
    EXPECT_EQ(brevant::FormatSettings().DateSeparator, QLatin1Char('/'));
    EXPECT_EQ(brevant::FormatShortDate(QDate(2024, 3, 7)), "03/07/2024");
    EXPECT_EQ(brevant::ParseShortDate("12/31/2023"), QDate(2023, 12, 31));
    EXPECT_FALSE(brevant::ParseShortDate("31/12/2023").isValid());
}

TEST_F(Form, StartUpSendsLogosAndResourcePagesToTheirAddresses)
{
    const QString web = QString::fromStdString(brevant::config().webUrl);
    const std::pair<const char*, const char*> logos[] = { { "wbEspaceNetLogo", "EspaceNet.png" },
        { "wbGooglePatentsLogo", "GooglePatents.png" }, { "wbUSPTOLogo", "USPTO.png" },
        { "wbUSPTOAppLogo", "USPTO.png" }, { "wbWipoLogo", "Wipo.png" } };
    for (const auto& [name, file] : logos)
        EXPECT_EQ(control<LogoView>(name)->url(), QUrl(web + "/tools/klev/assets/" + file)) << name;

    const std::pair<const char*, std::string> pages[]
        = { { "wbGoogleTranslator", brevant::config().translatorUrl },
              { "wbTheFreeDictionary", brevant::config().dictionaryUrl } };
    for (const auto& [name, url] : pages) {
        brevant::FakeWebBrowser* browser = browsers.browser(name);
        ASSERT_NE(browser, nullptr) << name;
        ASSERT_EQ(browser->navigations().size(), 1u) << name;
        EXPECT_EQ(browser->navigations()[0].url, QUrl(QString::fromStdString(url)));
        // Behind tabs nobody has opened yet, they wait to be shown.
        EXPECT_TRUE(browser->loadWhenShown()) << name;
    }
    EXPECT_EQ(browsers.browser("wbHelp"), nullptr) << "the help page shows nothing until asked";
}

TEST_F(Form, JumpButtonsOpenHelpAndResources)
{
    const std::pair<const char*, QWidget*> cases[]
        = { { "btnGotoHelpTab", f().ui.tbHelp }, { "btnGotoResourceTab", f().ui.tbResources } };
    for (const auto& [button, page] : cases) {
        f().ui.tlbrMain->setCurrentIndex(0);
        control<QPushButton>(button)->click();
        EXPECT_EQ(f().ui.tlbrMain->currentWidget(), page) << button;
    }
}

// The stored layout: captions and stored states that the rest of the tool and
// its users rely on.
struct TextCase
{
    const char* name;
    const char* text;
    bool enabled;
};

TEST_F(Form, StoredLayoutHasTheCaptionsAndStates)
{
    const TextCase cases[] = {
        { "btnGotoHelpTab", "Search Manuals", true },
        { "btnGotoResourceTab", "Translator / Thesaurus / Dictionary", true },
        { "btnPerformSearch", "Perform Search", true },
        { "btnSelectAll", "Select All", true },
        { "btnMessage", "OK", true },
        { "lblRequest", "Sending request to server...", true },
        { "btnLogin", "Login", true },
        { "btnForgotPassword", "Forgot Password", true },
        { "btnForogtPasswordCancel", "Cancel", true },
        { "btnRegister", "Register", false },
        { "btnUpdateDetails", "Update Details", false },
        { "btnProxyOK", "OK", false },
        { "btnPrintReport", "Print / View / Save Report", false },
        { "btnClosePrint", "Close Print Report", true },
        { "lblPrint", "Downloading Report...", true },
        { "DBAdvGlowButton1", "Get Latest Status", true },
        { "lblReportsRecordCount", "Record Count:", true },
        { "lblSearchesRecordCount", "Record Count:", true },
        { "btnOrvandelSearchManuals", "Orvandel Search Manual", true },
        { "btnOrvandelArticles", "Orvandel Articles", true },
        { "btnGoBackGoogleTranslator", "Go Back", true },
        { "lblForgotPasswordHint", "Your username should a valid email address", true },
        { "lblRegisterUsernameHint", "Your username should be a valid email address", true },
        { "lblRegisterLastname", "Last Last", true },
        { "lblDisclaimer", "Please confirm you have read the disclaimer below", true },
    };
    for (const TextCase& c : cases) {
        QWidget* w = control(c.name);
        if (!w)
            continue;
        const QString text = qobject_cast<QAbstractButton*>(w) ? static_cast<QAbstractButton*>(w)->text()
                                                               : qobject_cast<QLabel*>(w)->text();
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(w->isEnabled(), c.enabled) << c.name;
    }
    for (const char* name :
        { "edtProxyServer", "edtProxyPort", "edtProxyUsername", "edtProxyPassword", "chbxSettings" })
        EXPECT_FALSE(control(name)->isEnabled()) << name;
    EXPECT_TRUE(control("chbxUseProxy")->isEnabled());
    for (const char* name : { "edtLoginPassword", "edtMyDetailsPassword", "edtMyDetailsConfirmpassword",
             "edtRegisterPassword", "edtRegisterConfirmPassword", "edtProxyPassword" })
        EXPECT_EQ(control<QLineEdit>(name)->echoMode(), QLineEdit::Password) << name;
}

TEST_F(Form, TabCaptionsAreTheToolsOwn)
{
    const QStringList main = { "Search Patents", "Patent Results", "My Reports", "My Searches", "Resources",
        "Help", "Login", "My Details", "Register", "Log out", "Settings", "Report Pages Pending" };
    for (int i = 0; i < main.size(); ++i)
        EXPECT_EQ(f().ui.tlbrMain->tabText(i), main[i]);
    const QStringList results = { "EspaceNet", "Google Patents", "USPTO Patents", "USPTO Patent Applications",
        "Wipo", "Print Report" };
    for (int i = 0; i < results.size(); ++i) {
        const QString text = f().ui.pgcResults->tabText(i);
        EXPECT_TRUE(text.startsWith(results[i] + " ") && text.trimmed() == results[i]) << text.toStdString();
    }
    EXPECT_TRUE(
        f().ui.tlbrMain->caption().startsWith("Brevant Patent Search Tool  for Netscape browsers   "));
    EXPECT_TRUE(f().ui.tlbrMain->caption().endsWith("   Version 2.5"));
    EXPECT_EQ(f().ui.tlbrMain->geometry(), QRect(0, 0, 984, 840));
}

TEST_F(Form, DatabaseChoicesListTheFiveDatabasesInCheckOrder)
{
    const QStringList dbs
        = { "EspaceNet", "Google Patents", "USPTO Patents", "USPTO Patent Applications", "Wipo" };
    EXPECT_EQ(f().ui.ckgrpWebsites->items(), dbs);
    for (int i = 0; i < dbs.size(); ++i)
        EXPECT_FALSE(f().ui.ckgrpWebsites->isChecked(i));
    EXPECT_EQ(f().ui.rdgrpMySearchesWebsites->items(), dbs);
    EXPECT_EQ(f().ui.rdgrpMySearchesWebsites->itemIndex(), 0);
    EXPECT_EQ(f().ui.rdgrpGooglePatents->items(), QStringList({ "List View", "Content View" }));
    EXPECT_EQ(f().ui.rdgrpGooglePatents->itemIndex(), 0);
}

// Text that does not fit its control is cut off on screen: every caption of
// the stored layout must fit in the font the tool shows it in.
TEST_F(Form, EveryFixedCaptionFitsItsControl)
{
    form->resize(984, 840);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    for (int page = 0; page < f().ui.tlbrMain->count(); ++page) {
        f().ui.tlbrMain->setCurrentIndex(page);
        for (QWidget* w : f().ui.tlbrMain->widget(page)->findChildren<QWidget*>()) {
            const bool captioned = qobject_cast<QPushButton*>(w)
                || (qobject_cast<QLabel*>(w) && !static_cast<QLabel*>(w)->wordWrap()
                    && !qobject_cast<LogoView*>(w));
            if (!captioned || w->parentWidget()->layout())
                continue;
            EXPECT_LE(w->sizeHint().width(), w->width() + 1) << w->objectName().toStdString();
        }
    }
}

// Logged in with pages pending, the strip shows eleven tabs, one captioned
// with the account's name: all must be in sight at once, never behind scroll
// arrows. Only a name too long for any strip shortens its own tab.
struct LogoutNameCase
{
    const char* firstname;
    const char* lastname;
    bool logoutTabWhole;
};

TEST_F(Form, MainTabStripShowsEveryTabWhenLoggedInWithPagesPending)
{
    form->resize(984, 840);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* main = f().ui.tlbrMain;
    QTabBar* bar = main->tabBar();
    main->setTabVisible(main->indexOf(f().ui.tbPending), true);
    const LogoutNameCase cases[] = { { "John", "Smith", true }, { "Christopher", "Vandenberghe", true },
        { "Maximiliane-Charlotte", "von Hohenzollern-Sigmaringen-Wittelsbach", false } };
    for (const LogoutNameCase& c : cases) {
        TestAccess::Request(f()).userprofile.firstname = c.firstname;
        TestAccess::Response(f()).userprofile.lastname = c.lastname;
        TestAccess::ShowLogoutTab(f());
        const int logout = main->indexOf(f().ui.tbLogout);
        // Each tab is selected once: a bold caption is wider than a plain one.
        for (int i = 0; i < main->count(); ++i) {
            if (!main->isTabVisible(i) || i == logout)
                continue;
            main->setCurrentIndex(i);
            const std::string state
                = std::string(c.lastname) + ", with tab " + main->tabText(i).toStdString();
            // The widths the captions take when there is room for all of them.
            main->setMaximumWidth(4000);
            main->resize(4000, main->height());
            QTest::qWait(1);
            std::vector<int> whole;
            for (int t = 0; t < main->count(); ++t)
                whole.push_back(bar->tabRect(t).width());
            main->setMaximumWidth(984);
            main->resize(984, main->height());
            QTest::qWait(1);

            EXPECT_LE(bar->sizeHint().width(), main->width()) << state;
            for (auto* arrow : bar->findChildren<QToolButton*>())
                EXPECT_FALSE(arrow->isVisible()) << state;
            for (int t = 0; t < main->count(); ++t) {
                if (!main->isTabVisible(t))
                    continue;
                const std::string tab = state + ": " + main->tabText(t).toStdString();
                EXPECT_TRUE(bar->rect().contains(bar->tabRect(t))) << tab;
                if (t != logout || c.logoutTabWhole) {
                    EXPECT_EQ(bar->tabRect(t).width(), whole[t]) << tab;
                } else {
                    EXPECT_LT(bar->tabRect(t).width(), whole[t]) << tab;
                }
            }
        }
    }
}

TEST_F(Form, ShutDownDeletesListedFilesAndSkipsMissingOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = dir.filePath("{A}.pdf"), missing = dir.filePath("{B}.pdf"),
                  last = dir.filePath("{C}.pdf");
    for (const QString& path : { first, last }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4");
    }
    const QString kept = dir.filePath("unlisted.pdf");
    QFile(kept).open(QIODevice::WriteOnly);
    for (const QString& path : { first, missing, last })
        TestAccess::TempReportList(f())->push_back(path.toStdString());

    form.reset();
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(last));
    EXPECT_TRUE(QFile::exists(kept));
}

struct MessageCase
{
    unsigned kind;
    const char* caption;
};

TEST_F(Form, MessagePanelCaptionFollowsTheKind)
{
    const MessageCase cases[] = { { 0, "Information" }, { 1, "Confirmation" }, { 2, "Error" },
        { 3, "Warning" }, { 0, "Information" } };
    for (const MessageCase& c : cases) {
        const QString text = QStringLiteral("message of kind %1").arg(c.kind);
        TestAccess::ShowMessagePanel(f(), text, c.kind);
        EXPECT_EQ(f().ui.pnlMessage->caption(), c.caption);
        EXPECT_EQ(f().ui.mmoMessage->toPlainText(), text);
        EXPECT_FALSE(f().ui.pnlMessage->isHidden());
    }
}

TEST_F(Form, SecondMessageReplacesTheFirstAndUnknownKindKeepsTheCaption)
{
    TestAccess::ShowMessagePanel(f(), std::string("Login failed"), 2);
    TestAccess::ShowMessagePanel(f(), std::string("Welcome back"), 0);
    EXPECT_EQ(f().ui.pnlMessage->caption(), "Information");
    EXPECT_EQ(f().ui.mmoMessage->toPlainText(), "Welcome back");

    TestAccess::ShowMessagePanel(f(), QStringLiteral("odd kind"), 7);
    EXPECT_EQ(f().ui.pnlMessage->caption(), "Information");
    EXPECT_EQ(f().ui.mmoMessage->toPlainText(), "odd kind");
}

TEST_F(Form, MessageOkHidesThePanelAndLongTextWraps)
{
    const QString longText = QString("word ").repeated(200);
    TestAccess::ShowMessagePanel(f(), longText, 2);
    EXPECT_EQ(f().ui.mmoMessage->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_TRUE(f().ui.mmoMessage->isReadOnly());
    f().ui.btnMessage->click();
    EXPECT_TRUE(f().ui.pnlMessage->isHidden());
}

TEST_F(Form, RequestStatusShowsAMarqueeAndTheLatestText)
{
    TestAccess::ShowRequestStatus(f(), "Connecting...");
    TestAccess::ShowRequestStatus(f(), "Receiving data...");
    EXPECT_FALSE(f().ui.pnlRequest->isHidden());
    EXPECT_EQ(f().ui.lblRequest->text(), "Receiving data...");
    EXPECT_EQ(f().ui.prgRequest->minimum(), 0);
    EXPECT_EQ(f().ui.prgRequest->maximum(), 0);
    TestAccess::HideRequestStatus(f());
    EXPECT_TRUE(f().ui.pnlRequest->isHidden());
}

TEST_F(Form, FailureInAHandlerIsShownInAMessageBoxAndGoesNoFurther)
{
    form->show();
    QString shown;
    AnswerNextModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            shown = box->text();
        modal->close();
    });
    bool after = false;
    TestAccess::RunHandler(f(), [] { throw std::runtime_error("Error - invalid header"); });
    after = true;
    EXPECT_EQ(shown, "Error - invalid header");
    EXPECT_TRUE(after);

    // The form still answers its controls afterwards.
    f().ui.btnGotoHelpTab->click();
    EXPECT_EQ(f().ui.tlbrMain->currentWidget(), f().ui.tbHelp);
}

TEST_F(Form, FailureOfAnyKindIsReported)
{
    QString shown;
    AnswerNextModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            shown = box->text();
        modal->close();
    });
    TestAccess::RunHandler(f(), [] { throw 42; });
    EXPECT_FALSE(shown.isEmpty());
}

// A notice or a status hidden under a wait panel is a notice nobody reads.
TEST_F(Form, MessageAndRequestPanelsShowAboveTheWaitPanels)
{
    form->show();
    for (CaptionPanel* wait : { f().ui.pnlEspaceNet, f().ui.pnlGooglePatents, f().ui.pnlUSPTO,
             f().ui.pnlUSPTOApplications, f().ui.pnlWipo }) {
        wait->show();
        wait->raise();
    }
    TestAccess::ShowRequestStatus(f(), "Sending request to server...");
    const QPoint requestCentre = f().ui.pnlRequest->geometry().center();
    QWidget* top = form->childAt(requestCentre);
    EXPECT_TRUE(top == f().ui.pnlRequest || f().ui.pnlRequest->isAncestorOf(top));

    for (CaptionPanel* wait : { f().ui.pnlEspaceNet, f().ui.pnlGooglePatents })
        wait->raise();
    TestAccess::ShowMessagePanel(f(), QStringLiteral("Please select a database to search."), 0);
    for (const QPoint& at :
        { f().ui.pnlMessage->geometry().center(), f().ui.pnlMessage->geometry().topLeft() + QPoint(5, 5),
            f().ui.pnlMessage->geometry().bottomRight() - QPoint(5, 5) }) {
        QWidget* hit = form->childAt(at);
        EXPECT_TRUE(hit == f().ui.pnlMessage || f().ui.pnlMessage->isAncestorOf(hit));
    }
}

TEST_F(Form, NoResultsNoteShowsExactlyWhileNoResultsNorWaitsAreShown)
{
    form->show();
    f().ui.tlbrMain->setCurrentWidget(f().ui.tbPatentResults);
    EXPECT_TRUE(f().ui.lblNoResults->isVisible());
    f().ui.pgcResults->show();
    EXPECT_FALSE(f().ui.lblNoResults->isVisible());
    f().ui.pgcResults->hide();
    EXPECT_TRUE(f().ui.lblNoResults->isVisible());

    // A countdown covers the place where results will be: no note through it.
    for (CaptionPanel* wait : { f().ui.pnlWipo, f().ui.pnlUSPTO }) {
        wait->show();
        EXPECT_FALSE(f().ui.lblNoResults->isVisible()) << wait->objectName().toStdString();
    }
    f().ui.pnlWipo->hide();
    EXPECT_FALSE(f().ui.lblNoResults->isVisible());
    f().ui.pnlUSPTO->hide();
    EXPECT_TRUE(f().ui.lblNoResults->isVisible());
    // The first revealed tab takes over from the last panel.
    f().ui.pnlWipo->show();
    f().ui.pgcResults->show();
    f().ui.pnlWipo->hide();
    EXPECT_FALSE(f().ui.lblNoResults->isVisible());
}

} // namespace
