// Keys of the text fields. The tool runs inside a browser's window, where a
// Tab reaches the focused field as a typed character instead of moving the
// focus; each page's fields therefore form a chain that the form walks
// itself. Shift+Tab types the same character and so moves forward too.
// Where a chain ends the character is still kept out of the field, but the
// focus goes on to the page's next control (its check boxes and buttons):
// keeping it in the last field would leave a keyboard user no way to reach
// "Register" or "OK" at all.

#include "ui/KLEVForm.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace {

constexpr char16_t kTab = 9;
constexpr char16_t kEnter = 13;
constexpr int kVirtualKeyTab = 9;

// Ctrl with a letter types that letter's control character (Ctrl+A is 1), as
// a Windows field is told; the text a key event carries for it differs
// between platforms (X11 sends the control character, synthetic events the
// letter), and as a letter the select-all, copy and paste shortcuts would be
// refused by fields that take digits only. Ctrl+Alt is AltGr, which types.
bool ControlLetter(const QKeyEvent& press)
{
    const auto mods = press.modifiers();
    return (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && press.key() >= Qt::Key_A
        && press.key() <= Qt::Key_Z;
}

// X11 gives Delete the text DEL (0x7F), Shift+Delete too; Windows types no
// character for it. Taken as a typed character, a field that refuses
// everything but digits would swallow the key.
bool DeletesOnly(const QKeyEvent& press)
{
    return press.key() == Qt::Key_Delete || press.text() == QStringLiteral("\x7f");
}

} // namespace

// Turns a field's key presses into the character (and, for the one field
// that has it, the key-down) handler calls, and drops what they discard.
class TPluginTestForm::FieldKeyFilter : public QObject
{
public:
    FieldKeyFilter(TPluginTestForm& form, const FieldKeys& keys)
        : QObject(form.ui.*keys.field)
        , form_(form)
        , keys_(keys)
    {
        (form.ui.*keys.field)->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* press = static_cast<QKeyEvent*>(event);
        const bool tab = (press->key() == Qt::Key_Tab || press->key() == Qt::Key_Backtab)
            && !(press->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        bool discarded = false;
        form_.RunHandler([&] {
            if (keys_.field == &TPluginTestFormUi::edtMyDetailsLastname) {
                int key = tab ? kVirtualKeyTab : press->key();
                form_.edtMyDetailsLastnameKeyDown(key);
                if (key == 0) {
                    discarded = true;
                    return;
                }
            }
            char16_t character = 0;
            if (tab)
                character = kTab;
            else if (press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter)
                character = kEnter;
            else if (ControlLetter(*press))
                character = static_cast<char16_t>(press->key() - Qt::Key_A + 1);
            else if (!press->text().isEmpty() && !DeletesOnly(*press))
                character = press->text().at(0).unicode();
            else
                return; // a key that types nothing: arrows, Delete, Home
            (form_.*keys_.keyPress)(character);
            discarded = character == 0;
        });
        // The toolkit's own focus move on Tab never runs: the chain decides.
        return discarded || tab;
    }

private:
    TPluginTestForm& form_;
    FieldKeys keys_;
};

const std::vector<TPluginTestForm::FieldKeys>& TPluginTestForm::FieldKeyTable()
{
    using F = TPluginTestForm;
    using U = TPluginTestFormUi;
    static const std::vector<FieldKeys> table {
        { &U::edtTitle, &U::edtAbstract, &F::edtTitleKeyPress },
        { &U::edtAbstract, &U::edtBody, &F::edtAbstractKeyPress },
        { &U::edtBody, nullptr, &F::edtBodyKeyPress },
        { &U::edtReportTitle, nullptr, &F::edtReportTitleKeyPress },
        { &U::edtMySearchesTitle, &U::edtMySearchesAbstract, &F::edtMySearchesTitleKeyPress },
        { &U::edtMySearchesAbstract, &U::edtMySearchesBody, &F::edtMySearchesAbstractKeyPress },
        { &U::edtMySearchesBody, nullptr, &F::edtMySearchesBodyKeyPress },
        { &U::edtLoginUsername, &U::edtLoginPassword, &F::edtLoginUsernameKeyPress },
        { &U::edtLoginPassword, nullptr, &F::edtLoginPasswordKeyPress },
        { &U::edtForgotPasswordUsername, nullptr, &F::edtForgotPasswordUsernameKeyPress },
        { &U::edtMyDetailsFirstname, &U::edtMyDetailsLastname, &F::edtMyDetailsFirstnameKeyPress },
        { &U::edtMyDetailsLastname, &U::edtMyDetailsUsername, &F::edtMyDetailsLastnameKeyPress },
        { &U::edtMyDetailsUsername, &U::edtMyDetailsPassword, &F::edtMyDetailsUsernameKeyPress },
        { &U::edtMyDetailsPassword, &U::edtMyDetailsConfirmpassword, &F::edtMyDetailsPasswordKeyPress },
        { &U::edtMyDetailsConfirmpassword, nullptr, &F::edtMyDetailsConfirmpasswordKeyPress },
        { &U::edtRegisterFirstname, &U::edtRegisterLastname, &F::edtRegisterFirstnameKeyPress },
        { &U::edtRegisterLastname, &U::edtRegisterUsername, &F::edtRegisterLastnameKeyPress },
        { &U::edtRegisterUsername, &U::edtRegisterPassword, &F::edtRegisterUsernameKeyPress },
        { &U::edtRegisterPassword, &U::edtRegisterConfirmPassword, &F::edtRegisterPasswordKeyPress },
        { &U::edtRegisterConfirmPassword, nullptr, &F::edtRegisterConfirmPasswordKeyPress },
        { &U::edtProxyServer, &U::edtProxyPort, &F::edtProxyServerKeyPress },
        { &U::edtProxyPort, &U::edtProxyUsername, &F::edtProxyPortKeyPress },
        { &U::edtProxyUsername, &U::edtProxyPassword, &F::edtProxyUsernameKeyPress },
        { &U::edtProxyPassword, nullptr, &F::edtProxyPasswordKeyPress },
    };
    return table;
}

void TPluginTestForm::BindFieldKeys()
{
    for (const FieldKeys& keys : FieldKeyTable())
        new FieldKeyFilter(*this, keys);
    // Pasted or dropped text must be digits too. A stored value that is not
    // a number still shows as stored, for the user to correct.
    ui.edtProxyPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ui.edtProxyPort));
}

void TPluginTestForm::FieldKeyPress(QLineEdit* TPluginTestFormUi::*Field, char16_t& Key)
{
    if (Key != kTab)
        return;
    Key = 0;
    for (const FieldKeys& keys : FieldKeyTable()) {
        if (keys.field != Field)
            continue;
        if (keys.next) {
            (ui.*keys.next)->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    FocusPastChainEnd(ui.*Field);
}

void TPluginTestForm::FocusPastChainEnd(QWidget* Field)
{
    for (QWidget* next = Field->nextInFocusChain(); next && next != Field; next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) && next->isVisible() && next->isEnabled()
            && isAncestorOf(next)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void TPluginTestForm::edtLoginPasswordKeyPress(char16_t& Key)
{
    FieldKeyPress(&TPluginTestFormUi::edtLoginPassword, Key);
    // Enter logs in as the Login button does, once both fields hold text;
    // the key then goes on to the field.
    if (Key == kEnter && !ui.edtLoginPassword->text().isEmpty() && !ui.edtLoginUsername->text().isEmpty())
        btnLoginClick();
}

void TPluginTestForm::edtProxyPortKeyPress(char16_t& Key)
{
    FieldKeyPress(&TPluginTestFormUi::edtProxyPort, Key);
    // Characters that print must be digits; the others (Backspace, DEL) edit.
    if (QChar(Key).isPrint() && !(Key >= u'0' && Key <= u'9'))
        Key = 0;
}

void TPluginTestForm::edtMyDetailsLastnameKeyDown(int& Key)
{
    if (Key != kVirtualKeyTab)
        return;
    Key = 0;
    ui.edtMyDetailsUsername->setFocus(Qt::TabFocusReason);
}
