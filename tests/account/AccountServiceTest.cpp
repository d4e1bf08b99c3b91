// The account flow of the real form against the reference report service:
// register, log out, log in, see the lists refreshed, log out again, and a
// wrong password answered with the service's own text.

#include "FormTestSupport.h"
#include "ModalAnswer.h"
#include "account/form/KLEVLogoutForm.h"
#include "tests/server/ServiceProcess.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using brevant::test::AnswerNextModal;

void saveShot(QWidget* form, const char* name)
{
    if (const char* dir = std::getenv("BREVANT_SHOT_DIR"))
        form->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
}

class AccountService : public ::testing::Test, protected FormWithFakes
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.running());
        TestAccess::Exchange(*form).setServer("127.0.0.1", service.port());
        form->resize(984, 840);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    TPluginTestFormUi& ui() { return form->ui; }
    bool tabShown(QWidget* page) { return ui().tlbrMain->isTabVisible(ui().tlbrMain->indexOf(page)); }
    int enabledAccountButtons()
    {
        int n = 0;
        for (QPushButton* b :
            { ui().btnReportsSearch, ui().btnReportsClearFilter, ui().btnReportRefresh, ui().btnEmailReport,
                ui().btnPrintReport, ui().btnMySearchesSearch, ui().btnSearchesClearFilter,
                ui().btnSearchesRefresh, ui().btnMySearchesViewData, ui().btnUpdateDetails })
            n += b->isEnabled() ? 1 : 0;
        return n;
    }
    void logOut()
    {
        AnswerNextModal([](QWidget* modal) {
            if (auto* dialog = qobject_cast<TfrmLogout*>(modal))
                QTest::mouseClick(dialog->ui.btnYes, Qt::LeftButton);
        });
        ui().tlbrMain->setCurrentWidget(ui().tbLogout);
    }
    void logIn(const char* user, const char* password)
    {
        ui().tlbrMain->setCurrentWidget(ui().tbLogin);
        QTest::keyClicks(ui().edtLoginUsername, QString::fromUtf8(user));
        QTest::keyClicks(ui().edtLoginPassword, QString::fromUtf8(password));
        QTest::keyClick(ui().edtLoginPassword, Qt::Key_Return);
    }
    QString shown()
    {
        return ui().pnlMessage->caption() + QStringLiteral(": ") + ui().mmoMessage->toPlainText();
    }

    brevant::server::clientside::ServiceProcess service;
};

TEST_F(AccountService, RegisterLogInRefreshLogOutAndWrongPassword)
{
    ui().tlbrMain->setCurrentWidget(ui().tbRegister);
    QTest::keyClicks(ui().edtRegisterFirstname, QStringLiteral("Ann"));
    QTest::keyClick(ui().edtRegisterFirstname, Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Lee"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ann@x.org"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Secret1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Secret1"));
    EXPECT_EQ(ui().edtRegisterConfirmPassword->text(), QStringLiteral("Secret1"));
    QTest::mouseClick(ui().chbkDisclaimer->button(0), Qt::LeftButton);
    QTest::mouseClick(ui().btnRegister, Qt::LeftButton);
    EXPECT_TRUE(TestAccess::LoggedIn(*form)) << shown().toStdString();
    EXPECT_EQ(ui().pnlMessage->caption(), QStringLiteral("Information"));
    EXPECT_EQ(
        ui().tlbrMain->tabText(ui().tlbrMain->indexOf(ui().tbLogout)), QStringLiteral("Log out - Ann Lee"));
    saveShot(form.get(), "service-registered.png");

    logOut();
    ASSERT_FALSE(TestAccess::LoggedIn(*form));

    logIn("ann@x.org", "Secret1");
    ASSERT_TRUE(TestAccess::LoggedIn(*form)) << shown().toStdString();
    EXPECT_TRUE(tabShown(ui().tbLogout));
    EXPECT_FALSE(tabShown(ui().tbLogin));
    EXPECT_EQ(
        ui().tlbrMain->tabText(ui().tlbrMain->indexOf(ui().tbLogout)), QStringLiteral("Log out - Ann Lee"));
    EXPECT_EQ(ui().edtMyDetailsFirstname->text(), QStringLiteral("Ann"));
    EXPECT_EQ(ui().edtMyDetailsLastname->text(), QStringLiteral("Lee"));
    EXPECT_EQ(ui().edtMyDetailsUsername->text(), QStringLiteral("ann@x.org"));
    EXPECT_EQ(enabledAccountButtons(), 10);
    saveShot(form.get(), "service-logged-in.png");

    // The list refresh goes out and the service's answer is shown.
    ui().pnlMessage->hide();
    ui().tlbrMain->setCurrentWidget(ui().tbMyReports);
    EXPECT_EQ(TestAccess::Response(*form).statuscd, 22) << shown().toStdString();
    EXPECT_EQ(ui().pnlMessage->caption(), QStringLiteral("Information"));
    EXPECT_FALSE(ui().pnlMessage->isHidden());
    saveShot(form.get(), "service-my-reports.png");

    logOut();
    EXPECT_FALSE(TestAccess::LoggedIn(*form));
    EXPECT_EQ(ui().edtMyDetailsFirstname->text(), QString());
    EXPECT_EQ(ui().edtMyDetailsUsername->text(), QString());
    EXPECT_EQ(enabledAccountButtons(), 0);
    EXPECT_TRUE(tabShown(ui().tbLogin));

    ui().pnlMessage->hide();
    logIn("ann@x.org", "wrong");
    EXPECT_FALSE(TestAccess::LoggedIn(*form));
    EXPECT_EQ(TestAccess::Response(*form).statuscd, 4);
    EXPECT_EQ(ui().pnlMessage->caption(), QStringLiteral("Error"));
    EXPECT_EQ(ui().mmoMessage->toPlainText().toStdString(), TestAccess::Response(*form).messagetext);
    EXPECT_FALSE(ui().mmoMessage->toPlainText().isEmpty());
    saveShot(form.get(), "service-wrong-password.png");
}

} // namespace
