#pragma once

// The tool's main window: every control of the tool lies on it and every user
// action is one of its handlers. The handlers of each subsystem are defined in
// that subsystem's folder; this file declares the form, its state and the
// panels and start-up and shut-down of the window itself.

#include "platform/http/HttpClient.h"
#include "platform/net/ImageFetcher.h"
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

    // Fetches the wait panels' logos; going with the form, it takes any
    // fetch still running with it.
    brevant::ImageFetcher FLogoFetcher;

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
