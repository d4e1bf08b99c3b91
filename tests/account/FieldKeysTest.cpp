// Keys of the text fields: the Tab chains of every page, Enter in the login
// password, the digits-only proxy port and the masked password fields.

#include "AccountFormSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>

using brevant::test::AccountFormTest;

namespace {

using U = TPluginTestFormUi;
using Field = QLineEdit* U::*;

class FieldKeys : public AccountFormTest
{
protected:
    void SetUp() override
    {
        AccountFormTest::SetUp();
        // The proxy fields take input only while a proxy is in use, the
        // reminder field only while its panel is up.
        ui().chbxUseProxy->button(0)->click();
        ui().tlbrMain->setTabVisible(ui().tlbrMain->indexOf(ui().tbPending), true);
    }

    // Puts the focus in a field on its own page, empty.
    QLineEdit* focus(Field field)
    {
        QLineEdit* edit = ui().*field;
        QWidget* page = edit;
        while (page && ui().tlbrMain->indexOf(page) < 0)
            page = page->parentWidget();
        ui().tlbrMain->setCurrentWidget(page);
        if (edit == ui().edtForgotPasswordUsername)
            ui().btnForgotPassword->click();
        edit->clear();
        edit->setFocus();
        EXPECT_TRUE(edit->hasFocus()) << edit->objectName().toStdString();
        return edit;
    }
};

TEST_F(FieldKeys, TabWalksEachPageChainAndLeavesTheChainEndForThePagesNextControl)
{
    struct Row
    {
        Field field;
        Field next; // null: the chain ends here, the focus goes on to a control after it
    };
    const Row rows[] = {
        { &U::edtTitle, &U::edtAbstract },
        { &U::edtAbstract, &U::edtBody },
        { &U::edtBody, nullptr },
        { &U::edtReportTitle, nullptr },
        { &U::edtMySearchesTitle, &U::edtMySearchesAbstract },
        { &U::edtMySearchesAbstract, &U::edtMySearchesBody },
        { &U::edtMySearchesBody, nullptr },
        { &U::edtLoginUsername, &U::edtLoginPassword },
        { &U::edtLoginPassword, nullptr },
        { &U::edtForgotPasswordUsername, nullptr },
        { &U::edtMyDetailsFirstname, &U::edtMyDetailsLastname },
        { &U::edtMyDetailsLastname, &U::edtMyDetailsUsername },
        { &U::edtMyDetailsUsername, &U::edtMyDetailsPassword },
        { &U::edtMyDetailsPassword, &U::edtMyDetailsConfirmpassword },
        { &U::edtMyDetailsConfirmpassword, nullptr },
        { &U::edtRegisterFirstname, &U::edtRegisterLastname },
        { &U::edtRegisterLastname, &U::edtRegisterUsername },
        { &U::edtRegisterUsername, &U::edtRegisterPassword },
        { &U::edtRegisterPassword, &U::edtRegisterConfirmPassword },
        { &U::edtRegisterConfirmPassword, nullptr },
        { &U::edtProxyServer, &U::edtProxyPort },
        { &U::edtProxyPort, &U::edtProxyUsername },
        { &U::edtProxyUsername, &U::edtProxyPassword },
        { &U::edtProxyPassword, nullptr },
    };
    // Shift+Tab types the same character: it moves forward too.
    for (const auto& [key, modifiers] :
        { std::pair { Qt::Key_Tab, Qt::NoModifier }, std::pair { Qt::Key_Backtab, Qt::ShiftModifier } }) {
        for (const Row& row : rows) {
            QLineEdit* edit = focus(row.field);
            const std::string name = edit->objectName().toStdString();
            QTest::keyClick(edit, key, modifiers);
            QWidget* focused = QApplication::focusWidget();
            if (row.next) {
                EXPECT_EQ(focused, ui().*row.next) << name << " key " << key;
            } else {
                ASSERT_NE(focused, nullptr) << name;
                EXPECT_NE(focused, edit) << name << " key " << key;
                EXPECT_TRUE(focused->isVisible() && focused->isEnabled()) << name;
                EXPECT_EQ(qobject_cast<QLineEdit*>(focused), nullptr)
                    << name << " went to " << focused->objectName().toStdString();
            }
            EXPECT_EQ(edit->text(), QString()) << name;
        }
    }
}

// A keyboard alone reaches the buttons that end each form.
TEST_F(FieldKeys, TabFromTheLastFieldReachesThePagesButtons)
{
    const std::pair<Field, QWidget*> rows[] = {
        { &U::edtRegisterConfirmPassword, ui().btnRegister },
        { &U::edtLoginPassword, ui().btnLogin },
        { &U::edtBody, ui().btnPerformSearch },
        { &U::edtProxyPassword, ui().btnProxyOK },
    };
    for (const auto& [field, target] : rows) {
        QLineEdit* edit = focus(field);
        int presses = 0;
        while (QApplication::focusWidget() != target && presses < 20) {
            // A button that waits for a tick (the disclaimer) gets it by Space.
            auto* box = qobject_cast<QCheckBox*>(QApplication::focusWidget());
            if (box && !target->isEnabled() && !box->isChecked())
                QTest::keyClick(box, Qt::Key_Space);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ++presses;
        }
        EXPECT_EQ(QApplication::focusWidget(), target) << edit->objectName().toStdString();
    }
}

TEST_F(FieldKeys, EnterLogsInFromThePasswordOnlyWithBothFieldsFilled)
{
    service.answer(0, brevant::test::Answer { 4, "Unknown user" }.document());
    struct Row
    {
        const char* what;
        Field field;
        Qt::Key key;
        const char* user;
        const char* password;
        const char* shown; // null: nothing sent, nothing shown
    };
    const Row rows[] = {
        { "both filled", &U::edtLoginPassword, Qt::Key_Return, "ann@x.org", "pw", "Unknown user" },
        { "keypad Enter", &U::edtLoginPassword, Qt::Key_Enter, "ann@x.org", "pw", "Unknown user" },
        { "the login's own checks still apply", &U::edtLoginPassword, Qt::Key_Return, "ann", "pw",
            "Please enter a valid email address for User Name" },
        { "empty user name", &U::edtLoginPassword, Qt::Key_Return, "", "pw", nullptr },
        { "empty password", &U::edtLoginPassword, Qt::Key_Return, "ann@x.org", "", nullptr },
        { "Enter in the user name field", &U::edtLoginUsername, Qt::Key_Return, "ann@x.org", "pw", nullptr },
        { "Enter in another field", &U::edtTitle, Qt::Key_Return, "ann@x.org", "pw", nullptr },
    };
    for (const Row& row : rows) {
        ui().tlbrMain->setCurrentWidget(ui().tbLogin);
        ui().edtLoginUsername->setText(QString::fromUtf8(row.user));
        ui().edtLoginPassword->setText(QString::fromUtf8(row.password));
        ui().pnlMessage->hide();
        QLineEdit* edit = ui().*row.field;
        if (row.field == &U::edtTitle)
            ui().tlbrMain->setCurrentWidget(ui().tbSearchPatents);
        edit->setFocus();
        const std::size_t before = service.count();
        const bool sent = row.shown && row.user == std::string("ann@x.org");
        QTest::keyClick(edit, row.key);
        EXPECT_EQ(service.count(), before + (sent ? 1 : 0)) << row.what;
        EXPECT_EQ(messageCaption(), row.shown ? QStringLiteral("Error") : QString()) << row.what;
        if (row.shown) {
            EXPECT_EQ(messageText(), QString::fromUtf8(row.shown)) << row.what;
        }
    }
}

TEST_F(FieldKeys, ProxyPortTakesDigitsOnlyTypedOrPasted)
{
    QLineEdit* port = focus(&U::edtProxyPort);
    QTest::keyClicks(port, QStringLiteral("8a0-8 0x"));
    EXPECT_EQ(port->text(), QStringLiteral("8080"));
    QTest::keyClick(port, Qt::Key_Backspace);
    EXPECT_EQ(port->text(), QStringLiteral("808"));

    port->clear();
    QApplication::clipboard()->setText(QStringLiteral("3128"));
    port->paste();
    EXPECT_EQ(port->text(), QStringLiteral("3128"));
    for (const char* pasted : { "31x28", "letters", " 1" }) {
        QApplication::clipboard()->setText(QString::fromUtf8(pasted));
        port->paste();
        EXPECT_EQ(port->text(), QStringLiteral("3128")) << pasted;
    }

    // The editing shortcuts reach the field however the event spells them.
    QTest::keyClick(port, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(port->selectedText(), QStringLiteral("3128"));
    QTest::keyClick(port, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(port->text(), QString());
    QTest::keyClick(port, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(port->text(), QStringLiteral("3128"));
}

// Keys that print nothing edit the port as they edit any field, with the
// text an X server gives them: Delete and Shift+Delete carry DEL (0x7F).
TEST_F(FieldKeys, ProxyPortEditsWithKeysThatPrintNothing)
{
    struct Row
    {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        int cursor;
        bool selectAll;
        const char* left;
    };
    const Row rows[] = {
        { "Delete at the start", Qt::Key_Delete, Qt::NoModifier, "\x7f", 0, false, "080" },
        { "Delete in the middle", Qt::Key_Delete, Qt::NoModifier, "\x7f", 2, false, "800" },
        { "Delete with no text", Qt::Key_Delete, Qt::NoModifier, "", 0, false, "080" },
        { "Shift+Delete cuts the selection", Qt::Key_Delete, Qt::ShiftModifier, "\x7f", 0, true, "" },
        { "Backspace", Qt::Key_Backspace, Qt::NoModifier, "\b", 4, false, "808" },
        { "Ctrl+X as X11 spells it", Qt::Key_X, Qt::ControlModifier, "\x18", 0, true, "" },
    };
    for (const Row& row : rows) {
        QLineEdit* port = focus(&U::edtProxyPort);
        QTest::keyClicks(port, QStringLiteral("8080"));
        port->setCursorPosition(row.cursor);
        if (row.selectAll)
            port->selectAll();
        const QString text = QString::fromLatin1(row.text);
        QTest::sendKeyEvent(QTest::Press, port, row.key, text, row.modifiers);
        QTest::sendKeyEvent(QTest::Release, port, row.key, text, row.modifiers);
        EXPECT_EQ(port->text(), QString::fromLatin1(row.left)) << row.what;
    }
    // Printable characters other than digits stay out, a space too.
    QLineEdit* port = focus(&U::edtProxyPort);
    for (const char* typed : { " ", "a", "-", "\xe9" }) {
        const QString text = QString::fromLatin1(typed);
        QTest::sendKeyEvent(QTest::Click, port, Qt::Key_unknown, text, Qt::NoModifier);
    }
    EXPECT_EQ(port->text(), QString());
}

TEST_F(FieldKeys, EditingKeysWorkInTheDetailsLastName)
{
    QLineEdit* last = focus(&U::edtMyDetailsLastname);
    QTest::keyClicks(last, QStringLiteral("Lee"));
    QTest::keyClick(last, Qt::Key_Home);
    QTest::keyClick(last, Qt::Key_Delete);
    EXPECT_EQ(last->text(), QStringLiteral("ee"));
    QTest::keyClick(last, Qt::Key_Right);
    EXPECT_EQ(last->cursorPosition(), 1);
    QTest::keyClick(last, Qt::Key_Left);
    QTest::keyClicks(last, QStringLiteral("L"));
    EXPECT_EQ(last->text(), QStringLiteral("Lee"));
    EXPECT_TRUE(last->hasFocus());
}

TEST_F(FieldKeys, PasswordsShowAsStars)
{
    for (Field field : std::initializer_list<Field> { &U::edtLoginPassword, &U::edtMyDetailsPassword,
             &U::edtMyDetailsConfirmpassword, &U::edtRegisterPassword, &U::edtRegisterConfirmPassword,
             &U::edtProxyPassword }) {
        QLineEdit* edit = focus(field);
        QTest::keyClicks(edit, QStringLiteral("pw1"));
        EXPECT_EQ(edit->text(), QStringLiteral("pw1"));
        EXPECT_EQ(edit->displayText(), QStringLiteral("***")) << edit->objectName().toStdString();
    }
    EXPECT_EQ(ui().edtLoginUsername->echoMode(), QLineEdit::Normal);
}

} // namespace
