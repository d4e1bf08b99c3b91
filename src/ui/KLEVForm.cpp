#include "ui/KLEVForm.h"

#include "platform/browser/WebBrowser.h"
#include "platform/config/Config.h"
#include "reports/ListTable.h"
#include "reports/ReportFileRecord.h"
#include "service/KLEVRecords.h"
#include "ui/DateFormat.h"
#include "ui/HandlerBoundary.h"
#include "ui/PlainText.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QStandardPaths>
#include <QTabBar>
#include <QUrl>
#include <filesystem>
#include <system_error>

namespace {

// Shows the "no results yet" note exactly while the results pager is hidden.
class ResultsNoteSync : public QObject
{
public:
    ResultsNoteSync(QWidget* pager, QWidget* note)
        : QObject(pager)
        , note_(note)
    {
        pager->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShowToParent)
            note_->hide();
        else if (event->type() == QEvent::HideToParent)
            note_->show();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* note_;
};

// The message panel scrolls, so it shows more than a label, but not without
// end: a service's endless text must not stall the window.
constexpr int kMaxMessageText = 20000;

// Where the lists of report files in use are kept.
std::filesystem::path ReportRecordFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return {};
    return std::filesystem::path(cache.toStdString()) / "Brevant" / "report-files";
}

QUrl assetUrl(const char* file)
{
    return QUrl(QString::fromStdString(brevant::config().webUrl) + QStringLiteral("/tools/klev/assets/")
        + QLatin1String(file));
}

} // namespace

TPluginTestForm::TPluginTestForm(QObject* AOwner, TFormPlugin* APlugin)
    : TPluginForm(AOwner, APlugin)
{
    ui.setupUi(this);
    for (LogoView* logo : findChildren<LogoView*>())
        logo->setFetcher(&FLogoFetcher);
    SetUpDatabaseSlots();
    SetUpListTables();
    Loaded();
    ApplyTheme();
    brevant::KeepLabelsPlain(this);
    NameControlsForAssistiveTechnology();
    new ResultsNoteSync(ui.pgcResults, ui.lblNoResults);
    BindWindowHandlers();
    BindExchangeHandlers();
    BindDatabaseProfileHandlers();
    BindSearchRunHandlers();
    BindResultBrowserHandlers();
    BindAddPageHandlers();
    BindListHandlers();
    BindAccountHandlers();
    BindTabHandlers();
    BindFieldKeys();
    BindPrintReportHandlers();
    BindResourcePageHandlers();
    RunHandler([this] { FormCreate(); });
    ui.lblNoResults->setVisible(ui.pgcResults->isHidden());
}

TPluginTestForm::~TPluginTestForm()
{
    RunHandler([this] { FormDestroy(); });
}

void TPluginTestForm::ApplyTheme()
{
    // Everything but the main pager itself takes the style sheet: the pager
    // keeps its own style, which leaves room for its caption strip.
    setObjectName(QStringLiteral("TPluginTestForm"));
    setAutoFillBackground(true);
    ui.tlbrMain->tabBar()->setStyleSheet(brevant::ToolStyleSheet());
    for (int i = 0; i < ui.tlbrMain->count(); ++i)
        ui.tlbrMain->widget(i)->setStyleSheet(brevant::ToolStyleSheet());
    for (QWidget* panel : findChildren<CaptionPanel*>(QString(), Qt::FindDirectChildrenOnly))
        panel->setStyleSheet(brevant::ToolStyleSheet());
}

void TPluginTestForm::NameControlsForAssistiveTechnology()
{
    // A tab strip shows page captions but no name of its own: it takes its
    // pager's.
    for (QTabWidget* pager : findChildren<QTabWidget*>())
        pager->tabBar()->setAccessibleName(pager->accessibleName());
}

void TPluginTestForm::RunHandler(const std::function<void()>& handler)
{
    brevant::RunHandler(this, handler);
}

void TPluginTestForm::BindWindowHandlers()
{
    BindHandler(ui.btnGotoHelpTab, &QPushButton::clicked, &TPluginTestForm::btnGotoHelpTabClick);
    BindHandler(ui.btnGotoResourceTab, &QPushButton::clicked, &TPluginTestForm::btnGotoResourceTabClick);
    BindHandler(ui.btnMessage, &QPushButton::clicked, &TPluginTestForm::btnMessageClick);
}

void TPluginTestForm::FormCreate()
{
    brevant::FormatSettings().DateSeparator = QLatin1Char('/');
    brevant::FormatSettings().ShortDateFormat = QStringLiteral("mm/dd/yyyy");

    RestoreServiceAddress();
    RestoreProxySettings();
    RestoreDatabaseProfile();

    FLogoFetcher.setExtraAuthorities(QString::fromStdString(brevant::config().reportCaFile));
    ui.wbEspaceNetLogo->navigate(assetUrl("EspaceNet.png"));
    ui.wbGooglePatentsLogo->navigate(assetUrl("GooglePatents.png"));
    ui.wbUSPTOLogo->navigate(assetUrl("USPTO.png"));
    ui.wbUSPTOAppLogo->navigate(assetUrl("USPTO.png"));
    ui.wbWipoLogo->navigate(assetUrl("Wipo.png"));
    // The resource pages load when their tab is first opened: nobody sees
    // them before, and an idle browser engine costs start-up time and memory.
    for (BrowserHost* host : { ui.wbGoogleTranslator, ui.wbTheFreeDictionary })
        host->browser()->setLoadWhenShown(true);
    ui.wbGoogleTranslator->browser()->navigate(QUrl(QString::fromStdString(brevant::config().translatorUrl)));
    ui.wbTheFreeDictionary->browser()->navigate(
        QUrl(QString::fromStdString(brevant::config().dictionaryUrl)));

    ui.tlbrMain->setCurrentIndex(0);

    for (QWidget* panel : { static_cast<QWidget*>(ui.pnlRequest), static_cast<QWidget*>(ui.pnlForgotPassword),
             static_cast<QWidget*>(ui.pnlLogin), static_cast<QWidget*>(ui.pnlMessage),
             static_cast<QWidget*>(ui.pnlEspaceNet), static_cast<QWidget*>(ui.pnlGooglePatents),
             static_cast<QWidget*>(ui.pnlUSPTO), static_cast<QWidget*>(ui.pnlUSPTOApplications),
             static_cast<QWidget*>(ui.pnlWipo) })
        panel->hide();

    ui.tlbrMain->setTabVisible(ui.tlbrMain->indexOf(ui.tbPending), false);

    FEspaceNetCounter = 0;
    FGooglePatentsCounter = 0;
    FUSPTOCounter = 0;
    FUSPTOAppCounter = 0;
    FWipoCounter = 0;
    FBusyFetchingData = false;
    FLoggedIn = false;

    for (int i = 0; i < ui.pgcResults->count(); ++i)
        ui.pgcResults->setTabVisible(i, false);
    ui.pgcResults->hide();

    ui.tlbrMain->setTabVisible(ui.tlbrMain->indexOf(ui.tbLogout), false);

    FKLEVRequest = std::make_unique<brevant::TKLEVRequest>();
    FKLEVResponse = std::make_unique<brevant::TKLEVResponse>();
    FTempReportList = std::make_unique<std::vector<std::string>>();
    // Report files of a tool that was killed before its shut-down go now.
    brevant::RemoveLeftReportFiles(ReportRecordFolder());
    FReportFileRecord = std::make_unique<brevant::ReportFileRecord>(ReportRecordFolder());
}

void TPluginTestForm::FormDestroy()
{
    bool allGone = true;
    if (FTempReportList) {
        for (const std::string& path : *FTempReportList) {
            // A file already gone, or one that cannot be deleted, must not stop
            // the shut-down nor keep the other files.
            std::error_code error;
            std::filesystem::remove(std::filesystem::u8path(path), error);
            allGone = allGone && !error;
        }
    }
    // A file left over stays on the record, for the next start to try again.
    if (FReportFileRecord && allGone)
        FReportFileRecord->clear();
    FReportFileRecord.reset();
    FTempReportList.reset();
    FKLEVResponse.reset();
    FKLEVRequest.reset();
}

void TPluginTestForm::btnGotoHelpTabClick()
{
    ui.tlbrMain->setCurrentWidget(ui.tbHelp);
}

void TPluginTestForm::btnGotoResourceTabClick()
{
    ui.tlbrMain->setCurrentWidget(ui.tbResources);
}

void TPluginTestForm::ShowMessagePanel(const QString& Text, unsigned Kind)
{
    static const char* const captions[] = { "Information", "Confirmation", "Error", "Warning" };
    if (Kind < std::size(captions))
        ui.pnlMessage->setCaption(QString::fromLatin1(captions[Kind]));
    ui.mmoMessage->setPlainText(brevant::ShownText(Text, kMaxMessageText));
    ui.pnlMessage->show();
    ui.pnlMessage->raise();
}

void TPluginTestForm::ShowMessagePanel(const std::string& Text, unsigned Kind)
{
    ShowMessagePanel(QString::fromStdString(Text), Kind);
}

void TPluginTestForm::HideMessagePanel()
{
    ui.pnlMessage->hide();
}

void TPluginTestForm::btnMessageClick()
{
    HideMessagePanel();
}

void TPluginTestForm::ShowRequestStatus(const QString& Text)
{
    ui.pnlRequest->show();
    ui.pnlRequest->raise();
    ui.prgRequest->setRange(0, 0); // continuous marquee: no position
    ui.lblRequest->setText(brevant::ShownText(Text));
}

void TPluginTestForm::HideRequestStatus()
{
    ui.pnlRequest->hide();
}

namespace {

// Registered while the library loads: the form of every embedded object, whatever its type.
[[maybe_unused]] const bool registered = [] {
    RegisterPluginForm("", &PluginFormFactory<TPluginTestForm>);
    return true;
}();

} // namespace
