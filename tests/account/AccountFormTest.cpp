// The account operations of the main window against a stand-in report
// service: what each sends, and what each answer does to the window.

#include "AccountFormSupport.h"
#include "ModalAnswer.h"
#include "account/form/KLEVLogoutForm.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

using brevant::test::AccountFormTest;
using brevant::test::AnswerNextModal;
using Access = TestAccess;

namespace {

const brevant::test::Answer kWelcome { 5, "Welcome back", "Ann", "Lee", "ann@x.org", "pw" };

// Saves a picture of the form, with the modal dialog on it if one is up,
// when BREVANT_SHOT_DIR names a folder.
void saveShot(QWidget* form, const char* name)
{
    const char* dir = std::getenv("BREVANT_SHOT_DIR");
    if (!dir)
        return;
    QPixmap shot = form->grab();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        QPainter painter(&shot);
        painter.drawPixmap(modal->geometry().topLeft() - form->mapToGlobal(QPoint(0, 0)), modal->grab());
    }
    shot.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
}

std::vector<QPushButton*> accountButtons(TPluginTestForm& f)
{
    return { f.ui.btnReportsSearch, f.ui.btnReportsClearFilter, f.ui.btnReportRefresh, f.ui.btnEmailReport,
        f.ui.btnPrintReport, f.ui.btnMySearchesSearch, f.ui.btnSearchesClearFilter, f.ui.btnSearchesRefresh,
        f.ui.btnMySearchesViewData, f.ui.btnUpdateDetails };
}

int enabledCount(const std::vector<QPushButton*>& buttons)
{
    return int(std::count_if(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->isEnabled(); }));
}

// Answers the logout question and counts how often it was asked.
struct LogoutAnswerer
{
    int asked = 0;
    void next(bool yes)
    {
        AnswerNextModal([this, yes](QWidget* modal) {
            ++asked;
            auto* dialog = qobject_cast<TfrmLogout*>(modal);
            ASSERT_NE(dialog, nullptr);
            QTest::mouseClick(yes ? dialog->ui.btnYes : dialog->ui.btnNo, Qt::LeftButton);
        });
    }
};

TEST_F(AccountFormTest, ChecksStopARequestBeforeItIsSent)
{
    struct Case
    {
        const char* what;
        std::function<void(TPluginTestForm&)> act;
        const char* shown; // empty: the request goes out
    };
    auto login = [](const char* user, const char* password) {
        return [=](TPluginTestForm& f) {
            f.ui.edtLoginUsername->setText(QString::fromUtf8(user));
            f.ui.edtLoginPassword->setText(QString::fromUtf8(password));
            f.ui.btnLogin->click();
        };
    };
    auto registration
        = [](const char* first, const char* last, const char* user, const char* pw, const char* confirm) {
              return [=](TPluginTestForm& f) {
                  f.ui.edtRegisterFirstname->setText(QString::fromUtf8(first));
                  f.ui.edtRegisterLastname->setText(QString::fromUtf8(last));
                  f.ui.edtRegisterUsername->setText(QString::fromUtf8(user));
                  f.ui.edtRegisterPassword->setText(QString::fromUtf8(pw));
                  f.ui.edtRegisterConfirmPassword->setText(QString::fromUtf8(confirm));
                  if (!f.ui.chbkDisclaimer->isChecked(0))
                      f.ui.chbkDisclaimer->button(0)->click();
                  f.ui.btnRegister->click();
              };
          };
    const Case cases[] = {
        { "login with nothing typed names only the user name", login("", ""),
            "Please enter a value for User Name" },
        { "login without password", login("ann@x.org", ""), "Please enter a value for Password" },
        { "registration with nothing typed lists six rules", registration("", "", "", "", ""),
            "Please enter a value for First Name\r\nPlease enter a value for Last Name\r\n"
            "Please enter a value for User Name\r\nPlease enter a valid email address for User Name\r\n"
            "Please enter a value for Password\r\nPlease enter a value for Conform Password\r\n" },
        { "registration whose confirmation differs in case",
            registration("Ann", "Lee", "ann@x.org", "Secret", "secret"),
            "The value entered for Password and Conform Password do not match\r\n" },
        { "login with a lone @ goes out", login("@", "pw"), "" },
        { "registration with a lone @ goes out", registration("Ann", "Lee", "@", "pw", "pw"), "" },
    };
    for (const Case& c : cases) {
        const std::size_t before = service.count();
        ui().pnlMessage->hide();
        c.act(f());
        if (*c.shown) {
            EXPECT_EQ(service.count(), before) << c.what;
            EXPECT_EQ(messageCaption(), QStringLiteral("Error")) << c.what;
            // The memo keeps each CR LF as one line break.
            EXPECT_EQ(messageText(),
                QString::fromUtf8(c.shown).replace(QStringLiteral("\r\n"), QStringLiteral("\n")))
                << c.what;
        } else {
            EXPECT_EQ(service.count(), before + 1) << c.what;
        }
    }
    // The memo shows one message a line.
    ui().tlbrMain->setCurrentWidget(ui().tbRegister);
    registration("", "", "", "", "")(f());
    saveShot(form.get(), "registration-errors.png");
}

TEST_F(AccountFormTest, LoginAnswers)
{
    struct Case
    {
        const char* what;
        brevant::test::Answer answer;
        bool searchedBefore;
        bool loggedIn;
        const char* caption; // message panel; empty: none
        QWidget* TPluginTestFormUi::*page;
    };
    const Case cases[] = {
        { "answer 5 without an earlier search", kWelcome, false, true, "Information",
            &TPluginTestFormUi::tbSearchPatents },
        { "answer 5 after a search", kWelcome, true, true, "Information",
            &TPluginTestFormUi::tbPatentResults },
        { "answer 4", { 4, "Unknown user or wrong password" }, false, false, "Error",
            &TPluginTestFormUi::tbLogin },
        { "any other answer does nothing", { 9, "odd" }, false, false, "", &TPluginTestFormUi::tbLogin },
    };
    for (const Case& c : cases) {
        form = std::make_unique<TPluginTestForm>(nullptr, nullptr);
        SetUp();
        if (c.searchedBefore)
            request().searchlist.push_back({ "Wipo", 2, "pump", "", "", 0 });
        service.answer(0, c.answer.document());
        logIn("ann@x.org", "pw");

        const brevant::TKLEVRequest sent = service.last();
        EXPECT_EQ(sent.statuscd, 0) << c.what;
        EXPECT_EQ(sent.userprofile.username, "ann@x.org") << c.what;
        EXPECT_EQ(sent.userprofile.password, "pw") << c.what;
        EXPECT_EQ(loggedIn(), c.loggedIn) << c.what;
        EXPECT_EQ(messageCaption(), QString::fromUtf8(c.caption)) << c.what;
        if (*c.caption) {
            EXPECT_EQ(messageText().toStdString(), c.answer.message) << c.what;
        }
        EXPECT_EQ(ui().tlbrMain->currentWidget(), ui().*c.page) << c.what;
        EXPECT_EQ(tabShown(ui().tbLogout), c.loggedIn) << c.what;
        EXPECT_EQ(tabShown(ui().tbLogin), !c.loggedIn) << c.what;
        EXPECT_EQ(enabledCount(accountButtons(f())), c.loggedIn ? 10 : 0) << c.what;
        EXPECT_EQ(ui().pnlLogin->isHidden(), c.loggedIn) << c.what;
        if (c.loggedIn) {
            EXPECT_EQ(ui().tlbrMain->tabText(ui().tlbrMain->indexOf(ui().tbLogout)),
                QStringLiteral("Log out - Ann Lee"));
            EXPECT_EQ(ui().edtMyDetailsFirstname->text(), QStringLiteral("Ann"));
            EXPECT_EQ(ui().edtMyDetailsLastname->text(), QStringLiteral("Lee"));
            EXPECT_EQ(ui().edtMyDetailsUsername->text(), QStringLiteral("ann@x.org"));
            // The password went with the login alone: My Details shows none
            // (left empty, an update keeps it), and the next request has none.
            EXPECT_EQ(ui().edtMyDetailsPassword->text(), QString());
            EXPECT_EQ(request().userprofile.password, "");
        } else {
            EXPECT_EQ(ui().edtMyDetailsFirstname->text(), QString()) << c.what;
        }
    }
}

TEST_F(AccountFormTest, LogoutAsksOnceAndNoChangesNothing)
{
    // Code that shows the Log out page while nobody is logged in asks nothing.
    bool askedLoggedOut = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            askedLoggedOut = true;
            modal->close();
        }
    });
    ui().tlbrMain->setCurrentWidget(ui().tbLogout);
    QTest::qWait(20);
    EXPECT_FALSE(askedLoggedOut);

    service.answer(0, kWelcome.document());
    logIn();
    ASSERT_TRUE(loggedIn());
    // The login answer opened the lists.
    EXPECT_TRUE(Access::MyReports(f()).isOpen());
    request().userprofile.notifyme = 1;
    ui().edtMyDetailsConfirmpassword->setText(QStringLiteral("pw"));
    const std::size_t sent = service.count();

    LogoutAnswerer answers;
    answers.next(false);
    ui().tlbrMain->setCurrentWidget(ui().tbLogout);
    EXPECT_EQ(answers.asked, 1);
    EXPECT_EQ(LogoutDialog(), nullptr);
    EXPECT_TRUE(loggedIn());
    EXPECT_EQ(ui().tlbrMain->currentWidget(), ui().tbLogout);
    EXPECT_TRUE(tabShown(ui().tbLogout));
    EXPECT_FALSE(tabShown(ui().tbLogin));
    EXPECT_EQ(ui().edtMyDetailsFirstname->text(), QStringLiteral("Ann"));
    EXPECT_EQ(request().userprofile.guid, "G-ann@x.org");
    EXPECT_EQ(enabledCount(accountButtons(f())), 10);

    // Pages changed by code while the question is up are not handled inside
    // it; leaving and re-entering the Log out page asks no second question.
    ui().tlbrMain->setCurrentWidget(ui().tbHelp);
    AnswerNextModal([&](QWidget* modal) {
        ++answers.asked;
        ui().tlbrMain->setCurrentWidget(ui().tbMyReports);
        ui().tlbrMain->setCurrentWidget(ui().tbLogout);
        QTest::mouseClick(qobject_cast<TfrmLogout*>(modal)->ui.btnNo, Qt::LeftButton);
    });
    ui().tlbrMain->setCurrentWidget(ui().tbLogout);
    QTest::qWait(50);
    EXPECT_EQ(answers.asked, 2);
    EXPECT_TRUE(loggedIn());
    EXPECT_EQ(LogoutDialog(), nullptr);
    EXPECT_EQ(service.count(), sent);

    ui().tlbrMain->setCurrentWidget(ui().tbHelp);
    ui().tlbrMain->setTabVisible(ui().tlbrMain->indexOf(ui().tbPending), true);
    ui().pnlMessage->hide();
    QTimer::singleShot(0, [&] { saveShot(form.get(), "logout-question.png"); });
    answers.next(true);
    ui().tlbrMain->setCurrentWidget(ui().tbLogout);
    // Hiding the Log out tab changed the page again: no second question.
    QTest::qWait(50);
    EXPECT_EQ(answers.asked, 3);
    EXPECT_EQ(LogoutDialog(), nullptr);
    EXPECT_FALSE(loggedIn());
    EXPECT_FALSE(tabShown(ui().tbLogout));
    EXPECT_TRUE(tabShown(ui().tbLogin));
    EXPECT_FALSE(tabShown(ui().tbPending));
    EXPECT_NE(ui().tlbrMain->currentWidget(), ui().tbLogout);
    for (QLineEdit* edit : { ui().edtMyDetailsFirstname, ui().edtMyDetailsLastname, ui().edtMyDetailsUsername,
             ui().edtMyDetailsPassword, ui().edtMyDetailsConfirmpassword })
        EXPECT_EQ(edit->text(), QString()) << edit->objectName().toStdString();
    const brevant::TUserProfile& account = request().userprofile;
    EXPECT_EQ(account.guid + account.firstname + account.lastname + account.username + account.password, "");
    EXPECT_EQ(account.notifyme, 1);
    EXPECT_EQ(enabledCount(accountButtons(f())), 0);
    EXPECT_FALSE(Access::MyReports(f()).isOpen());
    EXPECT_FALSE(Access::MySearches(f()).isOpen());
    EXPECT_FALSE(Access::PendingPages(f()).isOpen());
    // One request ended the session on the service: its token, no password.
    // The stand-in does not know the action; nothing of its answer shows.
    ASSERT_EQ(service.count(), sent + 1);
    EXPECT_EQ(service.last().statuscd, 25);
    EXPECT_EQ(service.last().userprofile.guid, "G-ann@x.org");
    EXPECT_EQ(service.last().userprofile.password, "");
    EXPECT_TRUE(ui().pnlMessage->isHidden());
}

TEST_F(AccountFormTest, LoginTabResetsItsPanelOnEveryVisit)
{
    for (int visit = 0; visit < 2; ++visit) {
        ui().tlbrMain->setCurrentWidget(ui().tbLogin);
        EXPECT_FALSE(ui().pnlLogin->isHidden());
        EXPECT_TRUE(ui().pnlForgotPassword->isHidden());
        EXPECT_EQ(ui().edtLoginUsername->text(), QString());
        EXPECT_EQ(ui().edtLoginPassword->text(), QString());
        EXPECT_TRUE(ui().edtLoginUsername->hasFocus());
        if (visit == 0)
            saveShot(form.get(), "login-tab.png");
        QTest::keyClicks(ui().edtLoginUsername, QStringLiteral("ann@x.org"));
        ui().edtLoginPassword->setText(QStringLiteral("pw"));
        QTest::mouseClick(ui().btnForgotPassword, Qt::LeftButton);
        ui().tlbrMain->setCurrentWidget(ui().tbSearchPatents);
    }
}

TEST_F(AccountFormTest, ForgottenPassword)
{
    ui().tlbrMain->setCurrentWidget(ui().tbLogin);
    QTest::mouseClick(ui().btnForgotPassword, Qt::LeftButton);
    EXPECT_TRUE(ui().pnlLogin->isHidden());
    EXPECT_FALSE(ui().pnlForgotPassword->isHidden());
    saveShot(form.get(), "forgotten-password.png");
    QTest::mouseClick(ui().btnForogtPasswordCancel, Qt::LeftButton);
    EXPECT_FALSE(ui().pnlLogin->isHidden());
    EXPECT_TRUE(ui().pnlForgotPassword->isHidden());

    struct Case
    {
        const char* what;
        const char* user;
        brevant::test::Answer answer;
        const char* caption;
        bool panelStays;
    };
    const Case cases[] = {
        { "sent without any check of the field", "", { 4, "No such user" }, "Error", true },
        { "answer 4 keeps the panel", "nobody@x.org", { 4, "No such user" }, "Error", true },
        { "answer 3 goes back to the login", "ann@x.org", { 3, "Password sent" }, "Information", false },
        { "another answer does nothing", "ann@x.org", { 22, "lists" }, "", true },
    };
    for (const Case& c : cases) {
        QTest::mouseClick(ui().btnForgotPassword, Qt::LeftButton);
        ui().pnlMessage->hide();
        ui().edtForgotPasswordUsername->setText(QString::fromUtf8(c.user));
        service.answer(3, c.answer.document());
        QTest::mouseClick(ui().btnForgotPasswordOK, Qt::LeftButton);
        EXPECT_EQ(service.last().statuscd, 3) << c.what;
        EXPECT_EQ(service.last().userprofile.username, c.user) << c.what;
        EXPECT_EQ(messageCaption(), QString::fromUtf8(c.caption)) << c.what;
        EXPECT_EQ(ui().pnlForgotPassword->isHidden(), !c.panelStays) << c.what;
        EXPECT_EQ(ui().pnlLogin->isHidden(), c.panelStays) << c.what;
        if (*c.caption) {
            EXPECT_EQ(messageText().toStdString(), c.answer.message) << c.what;
        }
    }
}

TEST_F(AccountFormTest, DisclaimerTickAloneEnablesRegister)
{
    ui().tlbrMain->setCurrentWidget(ui().tbRegister);
    QAbstractButton* disclaimer = ui().chbkDisclaimer->button(0);
    QAbstractButton* notify = ui().chbxNotifyMe->button(0);
    EXPECT_FALSE(ui().btnRegister->isEnabled());
    QTest::mouseClick(disclaimer, Qt::LeftButton);
    EXPECT_TRUE(ui().btnRegister->isEnabled());
    notify->click();
    EXPECT_TRUE(ui().btnRegister->isEnabled());
    disclaimer->setFocus();
    QTest::keyClick(disclaimer, Qt::Key_Space);
    EXPECT_FALSE(ui().btnRegister->isEnabled());
    notify->click();
    EXPECT_FALSE(ui().btnRegister->isEnabled());
    // A screen reader's toggle action ticks it as well.
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(disclaimer);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->actionInterface(), nullptr);
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(disclaimer->isChecked());
    EXPECT_TRUE(ui().btnRegister->isEnabled());
}

TEST_F(AccountFormTest, RegistrationAnswers)
{
    struct Case
    {
        const char* what;
        brevant::test::Answer answer;
        bool notify;
        bool loggedIn;
        const char* caption;
    };
    const Case cases[] = {
        { "answer 5 refuses", { 5, "User name already taken" }, false, false, "Error" },
        { "answer 6 logs in", { 6, "Welcome", "Bo", "Berg", "bo@x.org", "pw" }, true, true, "Information" },
    };
    for (const Case& c : cases) {
        ui().tlbrMain->setCurrentWidget(ui().tbRegister);
        ui().edtRegisterFirstname->setText(QStringLiteral("Bo"));
        ui().edtRegisterLastname->setText(QStringLiteral("Berg"));
        ui().edtRegisterUsername->setText(QStringLiteral("bo@x.org"));
        ui().edtRegisterPassword->setText(QStringLiteral("pw"));
        ui().edtRegisterConfirmPassword->setText(QStringLiteral("pw"));
        ui().chbxNotifyMe->setChecked(0, c.notify);
        if (!ui().chbkDisclaimer->isChecked(0))
            ui().chbkDisclaimer->button(0)->click();
        service.answer(1, c.answer.document());
        QTest::mouseClick(ui().btnRegister, Qt::LeftButton);

        const brevant::TKLEVRequest sent = service.last();
        EXPECT_EQ(sent.statuscd, 1) << c.what;
        EXPECT_EQ(sent.userprofile.firstname, "Bo") << c.what;
        EXPECT_EQ(sent.userprofile.lastname, "Berg") << c.what;
        EXPECT_EQ(sent.userprofile.username, "bo@x.org") << c.what;
        EXPECT_EQ(sent.userprofile.password, "pw") << c.what;
        EXPECT_EQ(sent.userprofile.notifyme, c.notify ? 1 : 0) << c.what;
        EXPECT_EQ(loggedIn(), c.loggedIn) << c.what;
        EXPECT_EQ(messageCaption(), QString::fromUtf8(c.caption)) << c.what;
        EXPECT_EQ(messageText().toStdString(), c.answer.message) << c.what;
        EXPECT_EQ(tabShown(ui().tbLogout), c.loggedIn) << c.what;
        EXPECT_EQ(tabShown(ui().tbLogin), !c.loggedIn) << c.what;
        EXPECT_EQ(ui().tlbrMain->currentWidget(), c.loggedIn ? ui().tbSearchPatents : ui().tbRegister)
            << c.what;
    }
    EXPECT_EQ(
        ui().tlbrMain->tabText(ui().tlbrMain->indexOf(ui().tbLogout)), QStringLiteral("Log out - Bo Berg"));
    // Unlike a login, registering fills no details and enables no buttons.
    EXPECT_EQ(ui().edtMyDetailsFirstname->text(), QString());
    EXPECT_EQ(enabledCount(accountButtons(f())), 0);
}

TEST_F(AccountFormTest, UpdateDetailsSendsTheFourFieldsAsTyped)
{
    service.answer(0, kWelcome.document());
    logIn();
    ui().tlbrMain->setCurrentWidget(ui().tbMyDetails);
    ui().edtMyDetailsFirstname->setText(QStringLiteral("Anna"));
    ui().edtMyDetailsPassword->setText(QStringLiteral("new"));
    ui().edtMyDetailsConfirmpassword->setText(QStringLiteral("not read"));
    service.answer(
        24, brevant::test::Answer { 24, "Details updated", "Anna", "Lee", "ann@x.org", "new" }.document());
    QTest::mouseClick(ui().btnUpdateDetails, Qt::LeftButton);
    const brevant::TKLEVRequest sent = service.last();
    EXPECT_EQ(sent.statuscd, 24);
    EXPECT_EQ(sent.userprofile.firstname, "Anna");
    EXPECT_EQ(sent.userprofile.lastname, "Lee");
    EXPECT_EQ(sent.userprofile.username, "ann@x.org");
    EXPECT_EQ(sent.userprofile.password, "new");
    EXPECT_EQ(messageCaption(), QStringLiteral("Information"));
    EXPECT_EQ(messageText(), QStringLiteral("Details updated"));
    EXPECT_EQ(request().userprofile.firstname, "Anna");

    ui().pnlMessage->hide();
    service.answer(24, brevant::test::Answer { 7, "Not now" }.document());
    QTest::mouseClick(ui().btnUpdateDetails, Qt::LeftButton);
    EXPECT_EQ(messageCaption(), QString());
}

TEST_F(AccountFormTest, TabChangeRefreshesListsOnlyWhenLoggedIn)
{
    struct Page
    {
        QWidget* TPluginTestFormUi::*page;
        QLabel* TPluginTestFormUi::*status; // emptied on every visit; none for the pending pages
    };
    const Page listPages[] = { { &TPluginTestFormUi::tbMyReports, &TPluginTestFormUi::lblReportStatus },
        { &TPluginTestFormUi::tbMySearches, &TPluginTestFormUi::lblSearchesStatus },
        { &TPluginTestFormUi::tbPending, nullptr } };
    ui().tlbrMain->setTabVisible(ui().tlbrMain->indexOf(ui().tbPending), true);
    auto visit = [&](const Page& p) {
        ui().tlbrMain->setCurrentWidget(ui().tbSearchPatents);
        if (p.status)
            (ui().*p.status)->setText(QStringLiteral("old status"));
        ui().pnlMessage->hide();
        ui().tlbrMain->setCurrentWidget(ui().*p.page);
        if (p.status) {
            EXPECT_EQ((ui().*p.status)->text(), QString());
        }
    };

    // Logged out: nothing goes out.
    for (const Page& p : listPages)
        visit(p);
    EXPECT_EQ(service.count(), 0u);

    service.answer(0, kWelcome.document());
    logIn();
    struct Case
    {
        const char* what;
        brevant::test::Answer answer;
        const char* caption;
    };
    const Case cases[] = {
        { "answer 22 as information", { 22, "Lists are up to date", "Ann", "Lee", "ann@x.org", "pw" },
            "Information" },
        { "answer 7 as an error", { 7, "Lists are not available", "Ann", "Lee", "ann@x.org", "pw" },
            "Error" },
        { "another answer shows nothing", { 9, "odd", "Ann", "Lee", "ann@x.org", "pw" }, "" },
    };
    for (const Case& c : cases) {
        service.answer(21, c.answer.document());
        for (const Page& p : listPages) {
            const std::size_t before = service.count();
            visit(p);
            ASSERT_EQ(service.count(), before + 1) << c.what;
            EXPECT_EQ(service.last().statuscd, 21) << c.what;
            EXPECT_EQ(service.last().userprofile.username, "ann@x.org") << c.what;
            EXPECT_EQ(messageCaption(), QString::fromUtf8(c.caption)) << c.what;
            if (*c.caption) {
                EXPECT_EQ(messageText().toStdString(), c.answer.message) << c.what;
            }
        }
    }
    // Other pages send nothing.
    const std::size_t before = service.count();
    for (QWidget* page : { ui().tbHelp, ui().tbResources, ui().tbMyDetails, ui().AdvPage1 })
        ui().tlbrMain->setCurrentWidget(page);
    EXPECT_EQ(service.count(), before);
}

TEST_F(AccountFormTest, FailedExchangeLeavesNoStaleAnswerToActOn)
{
    service.answer(0, kWelcome.document());
    logIn();
    ASSERT_TRUE(loggedIn());
    LogoutAnswerer answers;
    answers.next(true);
    ui().tlbrMain->setCurrentWidget(ui().tbLogout);
    ASSERT_FALSE(loggedIn());

    service.stop();
    logIn("bob@x.org", "wrong");
    EXPECT_FALSE(loggedIn());
    EXPECT_TRUE(tabShown(ui().tbLogin));
    EXPECT_FALSE(tabShown(ui().tbLogout));
    EXPECT_EQ(ui().edtMyDetailsFirstname->text(), QString());
    EXPECT_EQ(enabledCount(accountButtons(f())), 0);
    EXPECT_EQ(messageCaption(), QStringLiteral("Error"));
    EXPECT_TRUE(messageText().startsWith(QStringLiteral("Error Message: "))) << messageText().toStdString();

    // Nor does a list refresh repeat an earlier "Information".
    Access::LoggedIn(f()) = true;
    ui().pnlMessage->hide();
    ui().tlbrMain->setCurrentWidget(ui().tbMyReports);
    EXPECT_EQ(messageCaption(), QStringLiteral("Error"));
    EXPECT_TRUE(messageText().startsWith(QStringLiteral("Error Message: ")));
}

TEST_F(AccountFormTest, SlowLoginKeepsTheWindowPainting)
{
    service.answer(0, kWelcome.document());
    service.delayAnswers(std::chrono::milliseconds(800));
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    ui().prgRequest->installEventFilter(&counter);
    bool statusShown = false;
    QTimer::singleShot(300, [&] {
        statusShown = ui().pnlRequest->isVisible() && ui().prgRequest->maximum() == 0;
        counter.paints = 0;
    });
    int paintsWhileWaiting = 0;
    QTimer::singleShot(700, [&] { paintsWhileWaiting = counter.paints; });
    logIn();
    EXPECT_TRUE(statusShown);
    EXPECT_GT(paintsWhileWaiting, 0);
    EXPECT_TRUE(loggedIn());
    EXPECT_TRUE(ui().pnlRequest->isHidden());
}

} // namespace
