// The account side of the main window: the Login tab with its password
// reminder, the Register and My Details tabs, and the two login states.

#include "account/AccountRules.h"
#include "account/form/KLEVLogoutForm.h"
#include "service/KLEVRecords.h"
#include "service/KLEVXml.h"
#include "ui/KLEVForm.h"

namespace {

// Answer codes that the account operations tell apart.
constexpr int kReminderSent = 3;
constexpr int kRefused = 4;
constexpr int kLoggedIn = 5; // also: registration refused
constexpr int kRegistered = 6;
constexpr int kDetailsUpdated = 24;

// Request codes.
constexpr int kLogin = 0;
constexpr int kRegister = 1;
constexpr int kPasswordReminder = 3;
constexpr int kUpdateDetails = 24;
constexpr int kLogout = 25;

std::string textOf(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

} // namespace

void TPluginTestForm::BindAccountHandlers()
{
    BindHandler(ui.btnLogin, &QPushButton::clicked, &TPluginTestForm::btnLoginClick);
    BindHandler(ui.btnForgotPassword, &QPushButton::clicked, &TPluginTestForm::btnForgotPasswordClick);
    BindHandler(ui.btnForgotPasswordOK, &QPushButton::clicked, &TPluginTestForm::btnForgotPasswordOKClick);
    BindHandler(
        ui.btnForogtPasswordCancel, &QPushButton::clicked, &TPluginTestForm::btnForogtPasswordCancelClick);
    BindHandler(ui.btnRegister, &QPushButton::clicked, &TPluginTestForm::btnRegisterClick);
    BindHandler(ui.btnUpdateDetails, &QPushButton::clicked, &TPluginTestForm::btnUpdateDetailsClick);
    // Every way a user changes a tick counts: mouse, key, assistive technology.
    for (CheckGroup* group : { ui.chbkDisclaimer, ui.chbxNotifyMe })
        BindHandler(group, &CheckGroup::itemClicked, &TPluginTestForm::chbkDisclaimerClick);
}

void TPluginTestForm::btnLoginClick()
{
    const brevant::LoginFields fields { textOf(ui.edtLoginUsername), textOf(ui.edtLoginPassword) };
    if (const std::string fault = brevant::LoginFault(fields); !fault.empty()) {
        ShowMessagePanel(fault, mkError);
        return;
    }
    FKLEVRequest->statuscd = kLogin;
    FKLEVRequest->userprofile.username = fields.username;
    FKLEVRequest->userprofile.password = fields.password;
    FKLEVRequestXML = brevant::SaveXML(*FKLEVRequest);
    // A failed call leaves nothing to act on: an earlier answer must not
    // log anybody in.
    if (!SendActionRequest(FKLEVRequestXML))
        return;

    const brevant::TKLEVResponse& answer = *FKLEVResponse;
    if (answer.statuscd == kRefused) {
        FLoggedIn = false;
        ShowMessagePanel(answer.messagetext, mkError);
        return;
    }
    if (answer.statuscd != kLoggedIn)
        return;

    FLoggedIn = true;
    ui.pnlLogin->hide();
    ShowMessagePanel(answer.messagetext, mkInformation);
    brevant::TUserProfile& account = FKLEVRequest->userprofile;
    account.firstname = answer.userprofile.firstname;
    account.lastname = answer.userprofile.lastname;
    account.username = answer.userprofile.username;
    // The password went with the login alone; My Details shows none, and
    // leaving it empty there keeps the current one.
    account.password.clear();
    ui.edtMyDetailsFirstname->setText(QString::fromStdString(account.firstname));
    ui.edtMyDetailsLastname->setText(QString::fromStdString(account.lastname));
    ui.edtMyDetailsUsername->setText(QString::fromStdString(account.username));
    ui.edtMyDetailsPassword->setText(QString::fromStdString(account.password));
    ShowLogoutTab();
    // Back to the results of a search run before logging in, if there was one.
    ui.tlbrMain->setCurrentWidget(FKLEVRequest->searchlist.empty() ? ui.tbSearchPatents : ui.tbPatentResults);
    EnableAccountButtons(true);
}

void TPluginTestForm::ShowLogoutTab()
{
    ui.tlbrMain->setTabVisible(ui.tlbrMain->indexOf(ui.tbLogout), true);
    ui.tlbrMain->setTabVisible(ui.tlbrMain->indexOf(ui.tbLogin), false);
    ui.tlbrMain->setTabText(ui.tlbrMain->indexOf(ui.tbLogout),
        QString::fromStdString(brevant::LogoutCaption(
            FKLEVRequest->userprofile.firstname, FKLEVResponse->userprofile.lastname)));
}

void TPluginTestForm::EnableAccountButtons(bool Enabled)
{
    for (QPushButton* button : { ui.btnReportsSearch, ui.btnReportsClearFilter, ui.btnReportRefresh,
             ui.btnEmailReport, ui.btnPrintReport, ui.btnMySearchesSearch, ui.btnSearchesClearFilter,
             ui.btnSearchesRefresh, ui.btnMySearchesViewData, ui.btnUpdateDetails })
        button->setEnabled(Enabled);
}

void TPluginTestForm::btnForgotPasswordClick()
{
    ui.pnlLogin->hide();
    ui.pnlForgotPassword->show();
    ui.edtForgotPasswordUsername->setFocus();
}

void TPluginTestForm::btnForogtPasswordCancelClick()
{
    ui.pnlForgotPassword->hide();
    ui.pnlLogin->show();
    ui.edtLoginUsername->setFocus();
}

void TPluginTestForm::btnForgotPasswordOKClick()
{
    FKLEVRequest->statuscd = kPasswordReminder;
    FKLEVRequest->userprofile.username = textOf(ui.edtForgotPasswordUsername);
    FKLEVRequestXML = brevant::SaveXML(*FKLEVRequest);
    if (!SendActionRequest(FKLEVRequestXML))
        return;
    if (FKLEVResponse->statuscd == kReminderSent) {
        ui.pnlForgotPassword->hide();
        ui.pnlLogin->show();
        ShowMessagePanel(FKLEVResponse->messagetext, mkInformation);
    } else if (FKLEVResponse->statuscd == kRefused) {
        ShowMessagePanel(FKLEVResponse->messagetext, mkError);
    }
}

void TPluginTestForm::chbkDisclaimerClick()
{
    ui.btnRegister->setEnabled(ui.chbkDisclaimer->isChecked(0));
}

std::vector<std::string> TPluginTestForm::ValidateRegistration() const
{
    return brevant::RegistrationFaults(
        { textOf(ui.edtRegisterFirstname), textOf(ui.edtRegisterLastname), textOf(ui.edtRegisterUsername),
            textOf(ui.edtRegisterPassword), textOf(ui.edtRegisterConfirmPassword) });
}

void TPluginTestForm::btnRegisterClick()
{
    if (const std::vector<std::string> faults = ValidateRegistration(); !faults.empty()) {
        ShowMessagePanel(brevant::MessageLines(faults), mkError);
        return;
    }
    brevant::TUserProfile& account = FKLEVRequest->userprofile;
    FKLEVRequest->statuscd = kRegister;
    account.firstname = textOf(ui.edtRegisterFirstname);
    account.lastname = textOf(ui.edtRegisterLastname);
    account.username = textOf(ui.edtRegisterUsername);
    account.password = textOf(ui.edtRegisterPassword);
    account.notifyme = ui.chbxNotifyMe->isChecked(0) ? 1 : 0;
    FKLEVRequestXML = brevant::SaveXML(*FKLEVRequest);
    if (!SendActionRequest(FKLEVRequestXML))
        return;

    if (FKLEVResponse->statuscd == kLoggedIn) {
        // Registration refused: this code means a login only as an answer to one.
        ShowMessagePanel(FKLEVResponse->messagetext, mkError);
    } else if (FKLEVResponse->statuscd == kRegistered) {
        FLoggedIn = true;
        ShowMessagePanel(FKLEVResponse->messagetext, mkInformation);
        ui.tlbrMain->setCurrentWidget(ui.tbSearchPatents);
        ShowLogoutTab();
    }
}

void TPluginTestForm::btnUpdateDetailsClick()
{
    brevant::TUserProfile& account = FKLEVRequest->userprofile;
    FKLEVRequest->statuscd = kUpdateDetails;
    account.firstname = textOf(ui.edtMyDetailsFirstname);
    account.lastname = textOf(ui.edtMyDetailsLastname);
    account.username = textOf(ui.edtMyDetailsUsername);
    account.password = textOf(ui.edtMyDetailsPassword);
    FKLEVRequestXML = brevant::SaveXML(*FKLEVRequest);
    if (!SendActionRequest(FKLEVRequestXML))
        return;
    if (FKLEVResponse->statuscd == kDetailsUpdated)
        ShowMessagePanel(FKLEVResponse->messagetext, mkInformation);
}

void TPluginTestForm::ConfirmAndLogOut()
{
    struct FreeDialog
    {
        ~FreeDialog() { DestroyLogoutDialog(); }
    } freeDialog;
    if (!ConfirmLogout(this))
        return;
    // The session's token stops working on the service too.
    brevant::TKLEVRequest logout = *FKLEVRequest;
    logout.statuscd = kLogout;
    SendQuietActionRequest(logout);

    FLoggedIn = false;
    ui.tlbrMain->setTabVisible(ui.tlbrMain->indexOf(ui.tbLogout), false);
    ui.tlbrMain->setTabVisible(ui.tlbrMain->indexOf(ui.tbLogin), true);
    ui.tlbrMain->setTabVisible(ui.tlbrMain->indexOf(ui.tbPending), false);

    // The notify choice is not part of the sign-in; it stays.
    brevant::TUserProfile& account = FKLEVRequest->userprofile;
    account.guid.clear();
    account.firstname.clear();
    account.lastname.clear();
    account.username.clear();
    account.password.clear();
    ui.edtMyDetailsFirstname->setText(QString::fromStdString(account.firstname));
    ui.edtMyDetailsLastname->setText(QString::fromStdString(account.lastname));
    ui.edtMyDetailsUsername->setText(QString::fromStdString(account.username));
    ui.edtMyDetailsPassword->setText(QString::fromStdString(account.password));
    // The confirmation too: no password of the last account stays behind.
    ui.edtMyDetailsConfirmpassword->clear();

    CloseListTables();
    EnableAccountButtons(false);
}
