#pragma once

// The tool's main window: every control of the tool lies on it and every user
// action is one of its handlers. The handlers of each subsystem are defined in
// that subsystem's folder; this file declares the form, its state and the
// panels and start-up and shut-down of the window itself.

#include "platform/http/HttpClient.h"
#include "plugin/NPForm.h"
#include "service/Exchange.h"
#include "ui/KLEVFormUi.h"

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brevant {
struct TKLEVRequest;
struct TKLEVResponse;
struct ProxyFields;
} // namespace brevant

class TPluginTestForm : public TPluginForm
{
    Q_OBJECT
public:
    TPluginTestForm(QObject* AOwner, TFormPlugin* APlugin);
    ~TPluginTestForm() override;

    // Every control, by its name in the stored layout.
    TPluginTestFormUi ui;

    // Captions of the message panel by message kind.
    enum MessageKind : unsigned { mkInformation = 0, mkConfirmation = 1, mkError = 2, mkWarning = 3 };

private:
    friend struct KLEVFormAccess; // tests
    friend struct KLEVExchangeAccess; // tests of the exchange and proxy settings
    friend struct KLEVAccountAccess; // tests of the account, the main tabs and the keys

    // ---- Window: start-up, shut-down, panels
    void FormCreate();
    void FormDestroy();
    void btnGotoHelpTabClick();
    void btnGotoResourceTabClick();
    void btnMessageClick();

    void ShowMessagePanel(const QString& Text, unsigned Kind);
    void ShowMessagePanel(const std::string& Text, unsigned Kind);
    void HideMessagePanel();
    void ShowRequestStatus(const QString& Text);
    void HideRequestStatus();

    // Runs a handler behind the handler boundary: a failure is shown in a
    // message box and goes no further.
    void RunHandler(const std::function<void()>& handler);

    // Connects a control's signal to a handler of the form, behind the
    // handler boundary. Signal arguments go to the handler when it takes them.
    template <class Obj, class SigClass, class... SigArgs, class... HArgs>
    void BindHandler(
        Obj* sender, void (SigClass::*signal)(SigArgs...), void (TPluginTestForm::*handler)(HArgs...))
    {
        connect(sender, signal, this, [this, handler](SigArgs... args) {
            RunHandler([&] {
                if constexpr (sizeof...(HArgs) == 0)
                    (this->*handler)();
                else
                    (this->*handler)(args...);
            });
        });
    }

    void BindWindowHandlers();
    void ApplyTheme();

    // ---- Report-service exchange and proxy settings
    // Start-up's restore of the saved proxy settings.
    void RestoreProxySettings();
    // Send FKLEVRequestXML's text to the report service and read the answer
    // into FKLEVResponse. Both answer true only when a fresh answer was read;
    // on false there is nothing to act on (a transport failure has already
    // been shown, an empty answer is ignored). Errors of decoding are thrown.
    bool SendActionRequest(const std::string& Text);
    bool SendAddPageRequest(const std::string& Text);
    void chbxUseProxyClick();
    void btnProxyOKClick();
    void BindExchangeHandlers();
    // Follow-up steps of the exchange, each defined by the code of its subsystem.
    void FillMyReports();
    void FillMySearches();
    void FillPendingPages();
    void StartSearchTimers();
    void NavigateSearchResults();
    // The pending-page step after a decoded add-page answer.
    void AddPendingPage();

    class ExchangeView;
    brevant::Exchange& KLEVExchange();
    brevant::ProxyFields ProxyFieldsOfEdits() const;
    // Where the settings file is written.
    std::filesystem::path ProxySettingsPath() const;
    static std::filesystem::path ProgramFolder();
    static std::filesystem::path UserConfigFolder();

    // The connection to the report service, with its proxy settings.
    brevant::http::HttpClient clHttpKLEVServer;
    std::unique_ptr<brevant::ExchangeHost> FExchangeView;
    std::unique_ptr<brevant::Exchange> FExchange;
    // The host program's folder and the user's config folder, looked up once.
    std::filesystem::path FProgramFolder = ProgramFolder();
    std::filesystem::path FUserConfigFolder = UserConfigFolder();

    // ---- Account: login, registration, password reminder, details, logout
    void btnLoginClick();
    void btnForgotPasswordClick();
    void btnForgotPasswordOKClick();
    void btnForogtPasswordCancelClick();
    void btnRegisterClick();
    void chbkDisclaimerClick();
    void btnUpdateDetailsClick();
    // The messages of every registration rule that fails, in order.
    std::vector<std::string> ValidateRegistration() const;
    // The "Log out" tab in place of the "Login" tab, captioned with the account.
    void ShowLogoutTab();
    // The ten buttons that work only for a signed-in user.
    void EnableAccountButtons(bool Enabled);
    // Asks the logout question and, on Yes, leaves the logged-in state.
    void ConfirmAndLogOut();
    void BindAccountHandlers();
    // Empties the three list tables: nothing of the account stays on show.
    void CloseListTables();

    // ---- Main tabs: the page-change handler and the list refresh
    void tlbrMaiChange();
    void TabChanged(QWidget* Page);
    void RefreshLists();
    void BindTabHandlers();
    // Set while the page-change handler runs; a page change made meanwhile
    // is handled once the running one has ended, never inside it.
    bool FInTabChange = false;
    bool FTabChangedMeanwhile = false;

    // ---- Keys of the text fields: focus chains, Enter, digits only
    void edtTitleKeyPress(char16_t& Key);
    void edtAbstractKeyPress(char16_t& Key);
    void edtBodyKeyPress(char16_t& Key);
    void edtReportTitleKeyPress(char16_t& Key);
    void edtMySearchesTitleKeyPress(char16_t& Key);
    void edtMySearchesAbstractKeyPress(char16_t& Key);
    void edtMySearchesBodyKeyPress(char16_t& Key);
    void edtLoginUsernameKeyPress(char16_t& Key);
    void edtLoginPasswordKeyPress(char16_t& Key);
    void edtForgotPasswordUsernameKeyPress(char16_t& Key);
    void edtMyDetailsFirstnameKeyPress(char16_t& Key);
    void edtMyDetailsLastnameKeyPress(char16_t& Key);
    void edtMyDetailsLastnameKeyDown(int& Key);
    void edtMyDetailsUsernameKeyPress(char16_t& Key);
    void edtMyDetailsPasswordKeyPress(char16_t& Key);
    void edtMyDetailsConfirmpasswordKeyPress(char16_t& Key);
    void edtRegisterFirstnameKeyPress(char16_t& Key);
    void edtRegisterLastnameKeyPress(char16_t& Key);
    void edtRegisterUsernameKeyPress(char16_t& Key);
    void edtRegisterPasswordKeyPress(char16_t& Key);
    void edtRegisterConfirmPasswordKeyPress(char16_t& Key);
    void edtProxyServerKeyPress(char16_t& Key);
    void edtProxyPortKeyPress(char16_t& Key);
    void edtProxyUsernameKeyPress(char16_t& Key);
    void edtProxyPasswordKeyPress(char16_t& Key);
    // One row per text field: the field, the field a typed Tab moves to
    // (none where the chain ends) and the field's character handler.
    struct FieldKeys
    {
        QLineEdit* TPluginTestFormUi::*field;
        QLineEdit* TPluginTestFormUi::*next;
        void (TPluginTestForm::*keyPress)(char16_t&);
    };
    static const std::vector<FieldKeys>& FieldKeyTable();
    // What every character handler does: a Tab moves along the chain or,
    // at its end, is dropped.
    void FieldKeyPress(QLineEdit* TPluginTestFormUi::*Field, char16_t& Key);
    class FieldKeyFilter;
    void BindFieldKeys();

    // ---- State of the window
    std::unique_ptr<brevant::TKLEVRequest> FKLEVRequest;
    std::string FKLEVRequestXML;
    std::unique_ptr<brevant::TKLEVResponse> FKLEVResponse;
    std::string FKLEVResponseXML;

    std::int32_t FEspaceNetCounter = 0;
    std::int32_t FGooglePatentsCounter = 0;
    std::int32_t FUSPTOCounter = 0;
    std::int32_t FUSPTOAppCounter = 0;
    std::int32_t FWipoCounter = 0;
    bool FBusyFetchingData = false;

    std::string FEspaceNetURL;
    std::string FGooglePatentURL;
    std::string FUSPTOURL;
    std::string FUSPTOAppURL;
    std::string FWipoURL;
    bool FPreviousUSPTOURL = false;
    bool FPreviousUSPTOAppURL = false;

    std::string FEspaceNetPatNo;
    std::string FGooglePatNo;
    std::string FUSPTOPatNo;
    std::string FUSPTOPatAppNo;
    std::string FWipoPatNo;
    std::string FEspaceNetPatentTitle;
    std::string FGooglePatentTitle;
    std::string FUSPTOPatTitle;
    std::string FUSPTOPatAppTitle;
    std::string FWipoPatentTitle;

    std::string FReportName;
    bool FLoggedIn = false;
    // Temporary report files, deleted at shut-down.
    std::unique_ptr<std::vector<std::string>> FTempReportList;
    std::string FMasterPageURL;
};
