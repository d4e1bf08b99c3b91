// The form's side of the report-service exchange and of the proxy settings:
// moving values between the widgets, the records and the exchange.

#include "ui/KLEVForm.h"

#include "platform/config/Config.h"
#include "service/Exchange.h"
#include "service/KLEVRecords.h"
#include "service/KLEVXml.h"
#include "service/ProxySettings.h"
#include "service/ReportServiceSettings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QStandardPaths>
#include <QWidget>
#include <optional>
#include <stdexcept>

namespace {

// While a call runs the form keeps painting (the marquee moves) but takes no
// user input: clicks and keys that arrive meanwhile are dropped, not queued
// for after the call.
class UserInputBlocker : public QObject
{
public:
    explicit UserInputBlocker(QWidget* form)
        : form_(form)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~UserInputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::InputMethod: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && (widget == form_ || form_->isAncestorOf(widget)))
                return true;
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* form_;
};

} // namespace

// The exchange's view of the form.
class TPluginTestForm::ExchangeView : public brevant::ExchangeHost
{
public:
    explicit ExchangeView(TPluginTestForm& form)
        : form_(form)
    { }
    void ShowRequestStatus(const std::string& text) override
    {
        form_.ShowRequestStatus(QString::fromStdString(text));
    }
    void HideRequestStatus() override { form_.HideRequestStatus(); }
    void ShowMessagePanel(const std::string& text, int kind) override
    {
        form_.ShowMessagePanel(text, static_cast<unsigned>(kind));
    }

private:
    TPluginTestForm& form_;
};

// The follow-up steps, each defined in the form folder of its subsystem.
class TPluginTestForm::FollowUpView : public brevant::FollowUpSteps
{
public:
    explicit FollowUpView(TPluginTestForm& form)
        : form_(form)
    { }
    void FillMyReports() override { form_.FillMyReports(); }
    void FillMySearches() override { form_.FillMySearches(); }
    void FillPendingPages() override { form_.FillPendingPages(); }
    void StartSearchTimers() override { form_.StartSearchTimers(); }
    void NavigateSearchResults() override { form_.NavigateSearchResults(); }
    void AddPendingPage() override { form_.AddPendingPage(); }

private:
    TPluginTestForm& form_;
};

brevant::Exchange& TPluginTestForm::KLEVExchange()
{
    if (!FExchange) {
        FExchangeView = std::make_unique<ExchangeView>(*this);
        FExchange = std::make_unique<brevant::Exchange>(clHttpKLEVServer, *FExchangeView);
        FExchange->setServer(brevant::config().report);
        clHttpKLEVServer.setExtraAuthorities(brevant::config().reportCaFile);
        clHttpKLEVServer.setPump([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
    }
    return *FExchange;
}

brevant::ExchangeRecords TPluginTestForm::CallRecords()
{
    return { *FKLEVRequest, *FKLEVResponse, FKLEVResponseXML };
}

bool TPluginTestForm::SendActionRequest(const std::string& Text)
{
    UserInputBlocker blocker(this);
    const brevant::ExchangeResult result = KLEVExchange().SendActionRequest(Text, CallRecords());
    FollowUpView steps(*this);
    brevant::RunFollowUps(result, steps);
    return result.outcome == brevant::ExchangeOutcome::Decoded;
}

void TPluginTestForm::SendQuietActionRequest(brevant::TKLEVRequest request)
{
    // Read into records of its own and never shown: the form's state and
    // message panel stay as they are, whatever the service answers.
    request.userprofile.password.clear();
    brevant::TKLEVResponse response;
    std::string responseXml;
    UserInputBlocker blocker(this);
    try {
        KLEVExchange().SendActionRequest(brevant::SaveXML(request), { request, response, responseXml });
    } catch (const std::exception&) {
        // An answer that cannot be read is as good as none.
    }
}

bool TPluginTestForm::SendAddPageRequest(const std::string& Text)
{
    UserInputBlocker blocker(this);
    const brevant::ExchangeResult result = KLEVExchange().SendAddPageRequest(Text, CallRecords());
    FollowUpView steps(*this);
    brevant::RunFollowUps(result, steps);
    return result.outcome == brevant::ExchangeOutcome::Decoded;
}

void TPluginTestForm::BindExchangeHandlers()
{
    clHttpKLEVServer.setTimeout(brevant::config().clientTimeout);
    BindHandler(ui.chbxUseProxy, &CheckGroup::itemClicked, &TPluginTestForm::chbxUseProxyClick);
    BindHandler(ui.btnProxyOK, &QPushButton::clicked, &TPluginTestForm::btnProxyOKClick);
}

void TPluginTestForm::chbxUseProxyClick()
{
    const bool on = ui.chbxUseProxy->isChecked(0);
    for (QWidget* control :
        { static_cast<QWidget*>(ui.edtProxyPassword), static_cast<QWidget*>(ui.edtProxyPort),
            static_cast<QWidget*>(ui.edtProxyServer), static_cast<QWidget*>(ui.edtProxyUsername),
            static_cast<QWidget*>(ui.chbxSettings), static_cast<QWidget*>(ui.btnProxyOK) })
        control->setEnabled(on);
}

brevant::ProxyFields TPluginTestForm::ProxyFieldsOfEdits() const
{
    return { ui.edtProxyPassword->text().toStdString(), ui.edtProxyPort->text().toStdString(),
        ui.edtProxyServer->text().toStdString(), ui.edtProxyUsername->text().toStdString() };
}

void TPluginTestForm::btnProxyOKClick()
{
    const brevant::ProxyFields fields = ProxyFieldsOfEdits();
    // A port that is not a port changes nothing at all.
    const std::optional<brevant::http::ProxySettings> proxy = brevant::ProxyFromFields(fields);
    if (!proxy)
        throw std::runtime_error(brevant::InvalidPortText(fields.port));
    clHttpKLEVServer.setProxy(*proxy);
    if (!ui.chbxSettings->isChecked(0))
        return;
    brevant::SaveProxySettings(ProxySettingsPath(), fields);
    ShowMessagePanel(QStringLiteral("Proxy server settings have been saved"), mkInformation);
}

void TPluginTestForm::RestoreServiceAddress()
{
    const auto file
        = brevant::SettingsFileToRead(FProgramFolder, brevant::config().settingsDir, FUserConfigFolder);
    brevant::UseStoredReportUrl(file ? brevant::LoadReportServiceUrl(*file) : std::string());
}

void TPluginTestForm::RestoreProxySettings()
{
    const auto file
        = brevant::SettingsFileToRead(FProgramFolder, brevant::config().settingsDir, FUserConfigFolder);
    if (!file)
        return;
    const brevant::ProxyFields fields = brevant::LoadProxySettings(*file);
    ui.edtProxyPassword->setText(QString::fromStdString(fields.password));
    ui.edtProxyPort->setText(QString::fromStdString(fields.port));
    ui.edtProxyServer->setText(QString::fromStdString(fields.server));
    ui.edtProxyUsername->setText(QString::fromStdString(fields.username));
    // A stored port that is not a port leaves the connection as it was; the
    // field shows what was stored so that the user can correct it.
    if (const auto proxy = brevant::ProxyFromFields(fields))
        clHttpKLEVServer.setProxy(*proxy);
}

std::filesystem::path TPluginTestForm::ProxySettingsPath() const
{
    return brevant::SettingsFilePath(FProgramFolder, brevant::config().settingsDir, FUserConfigFolder);
}

std::filesystem::path TPluginTestForm::ProgramFolder()
{
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
}

std::filesystem::path TPluginTestForm::UserConfigFolder()
{
    return std::filesystem::path(
               QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString())
        / "Brevant";
}
