#pragma once

// The tool's main window: every control of the tool lies on it and every user
// action is one of its handlers. The handlers of each subsystem are defined in
// that subsystem's folder; this file declares the form, its state and the
// panels and start-up and shut-down of the window itself.

#include "platform/http/HttpClient.h"
#include "platform/net/ImageFetcher.h"
#include "plugin/NPForm.h"
#include "search/DatabaseProfile.h"
#include "service/Exchange.h"
#include "ui/DatabaseSlot.h"
#include "ui/KLEVFormUi.h"

#include <QString>
#include <QTimer>
#include <QUrl>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevant {
class ListDatabase;
class ListTable;
struct SearchRequest;
class WebBrowser;
struct TKLEVRequest;
struct TKLEVResponse;
struct ProxyFields;
class ReportFileRecord;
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
    friend struct TestAccess; // tests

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
    // Names for assistive technology that the stored layout cannot hold.
    void NameControlsForAssistiveTechnology();

    // ---- Report-service exchange and proxy settings
    // Start-up's restore of the saved proxy settings.
    void RestoreProxySettings();
    // The settings file's report service address, for every address the
    // form uses from then on; before anything is fetched.
    void RestoreServiceAddress();
    // Send FKLEVRequestXML's text to the report service, read the answer
    // into FKLEVResponse and run the answer's follow-up steps. Both answer
    // true only when a fresh answer was read; on false there is nothing to
    // act on (a transport failure has already been shown, an empty answer is
    // ignored). Errors of decoding are thrown.
    bool SendActionRequest(const std::string& Text);
    // Sends a request whose answer is not wanted (logout): nothing of it is
    // read into the form or shown.
    void SendQuietActionRequest(brevant::TKLEVRequest request);
    bool SendAddPageRequest(const std::string& Text);
    void chbxUseProxyClick();
    void btnProxyOKClick();
    void BindExchangeHandlers();

    // ---- Follow-up steps of the exchange, each defined in its subsystem's
    // form folder.
    // After a list answer (reports/form/ListsForm.cpp).
    void FillMyReports();
    void FillMySearches();
    void FillPendingPages();
    // After a search-times answer (search/form/SearchRunForm.cpp).
    void StartSearchTimers();
    void NavigateSearchResults();
    // The pending-page step after a decoded add-page answer
    // (reports/form/AddPageForm.cpp).
    void AddPendingPage();

    // ---- The five patent databases: one slot each, filled at start-up.
    DatabaseSlot& slot(brevant::Website website);
    std::array<DatabaseSlot, brevant::kWebsiteCount>& databaseSlots() { return *FDatabaseSlots; }
    void SetUpDatabaseSlots();

    // Search run (search/form/SearchRunForm.cpp).
    void BindSearchRunHandlers();
    void btnPerformSearchClick();
    void btnSelectAllClick();
    void rdgrpGooglePatentsClick();
    // A database's wait target, kept in the response's record of that database.
    std::uint32_t& SearchWaitTarget(brevant::Website website);
    void ResultTimerTick(DatabaseSlot& s);
    void tmrEspaceNetTimer() { ResultTimerTick(slot(brevant::Website::EspaceNet)); }
    void tmrGooglePatentsTimer() { ResultTimerTick(slot(brevant::Website::GooglePatents)); }
    void tmrUSPTOTimer() { ResultTimerTick(slot(brevant::Website::USPTO)); }
    void tmrUSPTOApplicationsTimer() { ResultTimerTick(slot(brevant::Website::USPTOApplications)); }
    void tmrWipoTimer() { ResultTimerTick(slot(brevant::Website::Wipo)); }

    // Result browsers (search/form/ResultBrowsersForm.cpp).
    void BindResultBrowserHandlers();
    void BindBrowserEvents(DatabaseSlot& s, brevant::WebBrowser* browser);
    void ResultBeforeNavigate(DatabaseSlot& s, const QUrl& URL);
    void ResultDocumentComplete(DatabaseSlot& s, const QUrl& URL);
    // The page's process ended: the browser shows a notice in its place.
    void ResultPageProcessEnded(DatabaseSlot& s);
    void ResultProgressChange(DatabaseSlot& s, int Progress, int ProgressMax);
    void ResultGoBack(DatabaseSlot& s);
    void ResultRefresh(DatabaseSlot& s);
    void FindTextInBrowser(BrowserHost* Browser);
    // Reads a completed page for what adding it to a report sends.
    void CapturePage(DatabaseSlot& s, const std::string& URL);

    // Database profile (search/form/DatabaseProfileForm.cpp): the choice on
    // the Settings tab, the request each database is sent to in the chosen
    // profile, and the reading of a page of the current profile.
    void BindDatabaseProfileHandlers();
    void RestoreDatabaseProfile();
    void cbDatabaseProfileChange();
    brevant::SearchRequest SearchRequestFor(int WebsiteId, const std::string& Title,
        const std::string& Abstract, const std::string& Body, int GoogleView) const;
    // Shows, as "Information", why the chosen profile's sites cannot search
    // the query, and says whether it did: the caller then sends nothing.
    bool RefuseUnsearchable(const std::string& Title, const std::string& Abstract, const std::string& Body);
    void CaptureCurrentPage(DatabaseSlot& s, const std::string& URL);

    void wbEspaceNetBeforeNavigate2(const QUrl& URL)
    {
        ResultBeforeNavigate(slot(brevant::Website::EspaceNet), URL);
    }
    void wbGooglePatentsBeforeNavigate2(const QUrl& URL)
    {
        ResultBeforeNavigate(slot(brevant::Website::GooglePatents), URL);
    }
    void wbUSPTOBeforeNavigate2(const QUrl& URL) { ResultBeforeNavigate(slot(brevant::Website::USPTO), URL); }
    void wbUSPTOApplicationsBeforeNavigate2(const QUrl& URL)
    {
        ResultBeforeNavigate(slot(brevant::Website::USPTOApplications), URL);
    }
    void wbWipoBeforeNavigate2(const QUrl& URL) { ResultBeforeNavigate(slot(brevant::Website::Wipo), URL); }

    void wbEspaceNetDocumentComplete(const QUrl& URL)
    {
        ResultDocumentComplete(slot(brevant::Website::EspaceNet), URL);
    }
    void wbGooglePatentsDocumentComplete(const QUrl& URL)
    {
        ResultDocumentComplete(slot(brevant::Website::GooglePatents), URL);
    }
    void wbUSPTODocumentComplete(const QUrl& URL)
    {
        ResultDocumentComplete(slot(brevant::Website::USPTO), URL);
    }
    void wbUSPTOApplicationsDocumentComplete(const QUrl& URL)
    {
        ResultDocumentComplete(slot(brevant::Website::USPTOApplications), URL);
    }
    void wbWipoDocumentComplete(const QUrl& URL)
    {
        ResultDocumentComplete(slot(brevant::Website::Wipo), URL);
    }

    void wbEspaceNetProgressChange(int Progress, int ProgressMax)
    {
        ResultProgressChange(slot(brevant::Website::EspaceNet), Progress, ProgressMax);
    }
    void wbGooglePatentsProgressChange(int Progress, int ProgressMax)
    {
        ResultProgressChange(slot(brevant::Website::GooglePatents), Progress, ProgressMax);
    }
    void wbUSPTOProgressChange(int Progress, int ProgressMax)
    {
        ResultProgressChange(slot(brevant::Website::USPTO), Progress, ProgressMax);
    }
    void wbUSPTOApplicationsProgressChange(int Progress, int ProgressMax)
    {
        ResultProgressChange(slot(brevant::Website::USPTOApplications), Progress, ProgressMax);
    }
    void wbWipoProgressChange(int Progress, int ProgressMax)
    {
        ResultProgressChange(slot(brevant::Website::Wipo), Progress, ProgressMax);
    }

    void btnGoBackEspaceNetClick() { ResultGoBack(slot(brevant::Website::EspaceNet)); }
    void btnGoBackGooglePatentsClick() { ResultGoBack(slot(brevant::Website::GooglePatents)); }
    void btnGoBackUSPTOClick() { ResultGoBack(slot(brevant::Website::USPTO)); }
    void btnGoBackUSPTOApplicationsClick() { ResultGoBack(slot(brevant::Website::USPTOApplications)); }
    void btnGoBackWipoClick() { ResultGoBack(slot(brevant::Website::Wipo)); }

    void btnEspaceNetRefreshClick() { ResultRefresh(slot(brevant::Website::EspaceNet)); }
    void btnGooglePatentsRefreshClick() { ResultRefresh(slot(brevant::Website::GooglePatents)); }
    void btnUSPTORefreshClick() { ResultRefresh(slot(brevant::Website::USPTO)); }
    void btnUSPTOApplicationREfreshClick() { ResultRefresh(slot(brevant::Website::USPTOApplications)); }
    void btnWipoRefreshClick() { ResultRefresh(slot(brevant::Website::Wipo)); }

    void btnEspaceNetFindTextClick() { FindTextInBrowser(slot(brevant::Website::EspaceNet).wb); }
    void btnGooglePatentFindTextClick() { FindTextInBrowser(slot(brevant::Website::GooglePatents).wb); }
    void btnUSPTOFindTextClick() { FindTextInBrowser(slot(brevant::Website::USPTO).wb); }
    void btnUSPTOAppFindTextClick() { FindTextInBrowser(slot(brevant::Website::USPTOApplications).wb); }
    void btnWipoFindTextClick() { FindTextInBrowser(slot(brevant::Website::Wipo).wb); }

    // Adding a result page to a report (reports/form/AddPageForm.cpp).
    void BindAddPageHandlers();
    void AddPageToReport(DatabaseSlot& s);
    // Whether the EspaceNet page shown can be captured: not one framing PDF documents.
    bool IsEspaceNetPageAddable();
    // Asks for or confirms the report's name; false when the user abandons the add.
    bool ChooseReportName();
    void btnEspaceNetAddPageToReportClick() { AddPageToReport(slot(brevant::Website::EspaceNet)); }
    void btnGooglePatentsAddPageToReportClick() { AddPageToReport(slot(brevant::Website::GooglePatents)); }
    void btnUSPTOAddPageToReportClick() { AddPageToReport(slot(brevant::Website::USPTO)); }
    void btnUSPTOApplicationsAddPageToReportClick()
    {
        AddPageToReport(slot(brevant::Website::USPTOApplications));
    }
    void btnWipoAddPageToReportClick() { AddPageToReport(slot(brevant::Website::Wipo)); }

    // ---- The report, search and pending-page lists (reports/form/ListsForm.cpp)
    void SetUpListTables();
    void BindListHandlers();
    // Asks the report service for the latest lists (code 21); the exchange
    // refills the tables on a list answer. True when a fresh answer was read.
    bool RequestLatestLists();
    // The lists' part of a logout: the three tables closed.
    void CloseListTables();
    // Filters of the three lists off, their filter fields empty.
    void ClearListFilters();
    void btnReportsSearchClick();
    void btnReportsClearFilterClick();
    void btnReportRefreshClick();
    void btnMySearchesSearchClick();
    void btnSearchesClearFilterClick();
    void btnSearchesRefreshClick();
    void btnMySearchesViewDataClick();
    void DBAdvGlowButton1Click();
    void GetLatestData();

    // Hides the result tabs, the results pager and the wait panels and sets
    // the countdowns back (search/form/SearchNavigationForm.cpp).
    void ResetSearchResults();
    // Sends a database's result browser to a built search: a plain navigation,
    // or WIPO's form post.
    void NavigateResultBrowser(DatabaseSlot& s, const brevant::SearchRequest& request);

    // The resource and help pages (ui/ResourcePages.cpp).
    void BindResourcePageHandlers();
    void btnOrvandelSearchManualsClick();
    void btnOrvandelArticlesClick();
    void btnGoBackGoogleTranslatorClick();
    void btnGoBackTheFreeDictionaryClick();
    void ShowBrowserProgress(QProgressBar* Bar, int Progress, int ProgressMax);
    void wbGoogleTranslatorProgressChange(int Progress, int ProgressMax)
    {
        ShowBrowserProgress(ui.prgGoogleTranslator, Progress, ProgressMax);
    }
    void wbTheFreeDictionaryProgressChange(int Progress, int ProgressMax)
    {
        ShowBrowserProgress(ui.prgTheFreeDictionary, Progress, ProgressMax);
    }
    void wbHelpProgressChange(int Progress, int ProgressMax)
    {
        ShowBrowserProgress(ui.prgHelp, Progress, ProgressMax);
    }

    // The report print view and e-mail (reports/form/PrintReportForm.cpp).
    void BindPrintReportHandlers();
    void btnPrintReportClick();
    void btnClosePrintClick();
    void btnEmailReportClick();
    // Fetches the report at the answer's address into a temporary file and
    // shows it; a failure is shown in the print tab's status label.
    void DownloadReport(const std::string& ReportDownloadPath, const std::string& MessageText);
    void HttpReportOpen();
    void HttpReportReceiveProgress(std::int64_t Received, std::int64_t Total);

    class ExchangeView;
    class FollowUpView;
    brevant::Exchange& KLEVExchange();
    // The records a call works on, for that call only.
    brevant::ExchangeRecords CallRecords();
    brevant::ProxyFields ProxyFieldsOfEdits() const;
    // Where the settings file is written.
    std::filesystem::path ProxySettingsPath() const;
    static std::filesystem::path ProgramFolder();
    static std::filesystem::path UserConfigFolder();

    // The connection that fetches report PDFs: the report service's host,
    // never through the proxy.
    brevant::http::HttpClient HttpReport;
    // The connection to the report service, with its proxy settings.
    brevant::http::HttpClient clHttpKLEVServer;
    std::unique_ptr<brevant::ExchangeHost> FExchangeView;
    std::unique_ptr<brevant::Exchange> FExchange;
    // The host program's folder and the user's config folder, looked up once.
    std::filesystem::path FProgramFolder = ProgramFolder();
    std::filesystem::path FUserConfigFolder = UserConfigFolder();

    // Fetches the wait panels' logos; going with the form, it takes any
    // fetch still running with it.
    brevant::ImageFetcher FLogoFetcher;

    // ---- Account: login, registration, password reminder, details, logout
    // (account/form/AccountForm.cpp)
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

    // ---- Main tabs: the page-change handler and the list refresh
    // (ui/MainTabs.cpp)
    void tlbrMaiChange();
    void TabChanged(QWidget* Page);
    void BindTabHandlers();
    // Set while the page-change handler runs; a page change made meanwhile
    // is handled once the running one has ended, never inside it.
    bool FInTabChange = false;
    bool FTabChangedMeanwhile = false;

    // ---- Keys of the text fields: focus chains, Enter, digits only
    // (ui/FieldKeys.cpp)
    void edtTitleKeyPress(char16_t& Key) { FieldKeyPress(&TPluginTestFormUi::edtTitle, Key); }
    void edtAbstractKeyPress(char16_t& Key) { FieldKeyPress(&TPluginTestFormUi::edtAbstract, Key); }
    void edtBodyKeyPress(char16_t& Key) { FieldKeyPress(&TPluginTestFormUi::edtBody, Key); }
    void edtReportTitleKeyPress(char16_t& Key) { FieldKeyPress(&TPluginTestFormUi::edtReportTitle, Key); }
    void edtMySearchesTitleKeyPress(char16_t& Key)
    {
        FieldKeyPress(&TPluginTestFormUi::edtMySearchesTitle, Key);
    }
    void edtMySearchesAbstractKeyPress(char16_t& Key)
    {
        FieldKeyPress(&TPluginTestFormUi::edtMySearchesAbstract, Key);
    }
    void edtMySearchesBodyKeyPress(char16_t& Key)
    {
        FieldKeyPress(&TPluginTestFormUi::edtMySearchesBody, Key);
    }
    void edtLoginUsernameKeyPress(char16_t& Key) { FieldKeyPress(&TPluginTestFormUi::edtLoginUsername, Key); }
    void edtForgotPasswordUsernameKeyPress(char16_t& Key)
    {
        FieldKeyPress(&TPluginTestFormUi::edtForgotPasswordUsername, Key);
    }
    void edtMyDetailsFirstnameKeyPress(char16_t& Key)
    {
        FieldKeyPress(&TPluginTestFormUi::edtMyDetailsFirstname, Key);
    }
    void edtMyDetailsLastnameKeyPress(char16_t& Key)
    {
        FieldKeyPress(&TPluginTestFormUi::edtMyDetailsLastname, Key);
    }
    void edtMyDetailsUsernameKeyPress(char16_t& Key)
    {
        FieldKeyPress(&TPluginTestFormUi::edtMyDetailsUsername, Key);
    }
    void edtMyDetailsPasswordKeyPress(char16_t& Key)
    {
        FieldKeyPress(&TPluginTestFormUi::edtMyDetailsPassword, Key);
    }
    void edtMyDetailsConfirmpasswordKeyPress(char16_t& Key)
    {
        FieldKeyPress(&TPluginTestFormUi::edtMyDetailsConfirmpassword, Key);
    }
    void edtRegisterFirstnameKeyPress(char16_t& Key)
    {
        FieldKeyPress(&TPluginTestFormUi::edtRegisterFirstname, Key);
    }
    void edtRegisterLastnameKeyPress(char16_t& Key)
    {
        FieldKeyPress(&TPluginTestFormUi::edtRegisterLastname, Key);
    }
    void edtRegisterUsernameKeyPress(char16_t& Key)
    {
        FieldKeyPress(&TPluginTestFormUi::edtRegisterUsername, Key);
    }
    void edtRegisterPasswordKeyPress(char16_t& Key)
    {
        FieldKeyPress(&TPluginTestFormUi::edtRegisterPassword, Key);
    }
    void edtRegisterConfirmPasswordKeyPress(char16_t& Key)
    {
        FieldKeyPress(&TPluginTestFormUi::edtRegisterConfirmPassword, Key);
    }
    void edtProxyServerKeyPress(char16_t& Key) { FieldKeyPress(&TPluginTestFormUi::edtProxyServer, Key); }
    void edtProxyUsernameKeyPress(char16_t& Key) { FieldKeyPress(&TPluginTestFormUi::edtProxyUsername, Key); }
    void edtProxyPasswordKeyPress(char16_t& Key) { FieldKeyPress(&TPluginTestFormUi::edtProxyPassword, Key); }
    // Enter logs in; digits only; the key-down handler of the last name.
    void edtLoginPasswordKeyPress(char16_t& Key);
    void edtProxyPortKeyPress(char16_t& Key);
    void edtMyDetailsLastnameKeyDown(int& Key);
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
    // Where a chain ends, the focus goes on along the window's own focus order.
    void FocusPastChainEnd(QWidget* Field);
    class FieldKeyFilter;
    void BindFieldKeys();

    // ---- State of the window
    std::unique_ptr<brevant::TKLEVRequest> FKLEVRequest;
    std::string FKLEVRequestXML;
    std::unique_ptr<brevant::TKLEVResponse> FKLEVResponse;
    std::string FKLEVResponseXML;

    // The five one-second wait timers, off until a search answer starts them.
    QTimer tmrEspaceNet;
    QTimer tmrGooglePatents;
    QTimer tmrUSPTO;
    QTimer tmrUSPTOApplications;
    QTimer tmrWipo;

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
    // The same files, written down for the next start in case this one ends
    // without its shut-down.
    std::unique_ptr<brevant::ReportFileRecord> FReportFileRecord;
    std::string FMasterPageURL;
    // The addresses the databases are searched at, from the environment or
    // the Settings tab's choice.
    brevant::DatabaseProfile FDatabaseProfile = brevant::DatabaseProfile::Classic;

    // Navigation events seen per database's browser, by website id. Reading a
    // page lets other events run; a read that finds the count moved on was
    // overtaken by a newer page and keeps none of what it read.
    std::array<std::uint64_t, brevant::kWebsiteCount> FBrowserEvents {};

    // The lists' in-memory database and its three tables; the database goes last.
    std::unique_ptr<brevant::ListDatabase> FListDatabase;
    std::unique_ptr<brevant::ListTable> cdsMyReports;
    std::unique_ptr<brevant::ListTable> cdsMySearches;
    std::unique_ptr<brevant::ListTable> cdsPendingPages;

    // Filled once, right after the layout is loaded; indexed by website id.
    std::optional<std::array<DatabaseSlot, brevant::kWebsiteCount>> FDatabaseSlots;
};
