// The form's side of adding a result page to a report: the five Add Page To
// Report buttons, the choice of the report's name and the pending-page row
// written after the answer.

#include "ui/KLEVForm.h"

#include "platform/browser/WebBrowser.h"
#include "reports/ListTable.h"
#include "reports/ReportPages.h"
#include "service/KLEVRecords.h"
#include "service/KLEVXml.h"
#include "ui/KLEVInputForm.h"
#include "ui/KLEVMsgDlgForm.h"
#include "ui/widgets/BrowserHost.h"

#include <QDate>
#include <QPushButton>

namespace {

// Frees the confirmation dialog however the handler ends, so that the next
// question starts from the stored layout.
struct ConfirmDialogFreed
{
    ConfirmDialogFreed() = default;
    ConfirmDialogFreed(const ConfirmDialogFreed&) = delete;
    ConfirmDialogFreed& operator=(const ConfirmDialogFreed&) = delete;
    ~ConfirmDialogFreed() { FreeConfirmDialog(); }
};

// Asks for a new name; the input dialog is freed right after.
bool AskNewReportName(QObject* owner, std::string& name)
{
    struct Freed
    {
        ~Freed() { FreeInputDialog(); }
    } freed;
    return AskReportName(owner, name);
}

} // namespace

void TPluginTestForm::BindAddPageHandlers()
{
    for (DatabaseSlot& s : databaseSlots())
        BindHandler(s.btnAddPageToReport, &QPushButton::clicked, s.handlers.btnAddPageToReportClick);
}

bool TPluginTestForm::IsEspaceNetPageAddable()
{
    const QString text = slot(brevant::Website::EspaceNet).wb->browser()->documentText();
    return brevant::IsEspaceNetTextAddable(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())));
}

bool TPluginTestForm::ChooseReportName()
{
    ConfirmDialogFreed confirmFreed;
    if (!FReportName.empty() && AskAddToExistingReport(this, FReportName))
        return true;
    // A cancelled name leaves the report the pages went to so far.
    return AskNewReportName(this, FReportName);
}

void TPluginTestForm::AddPageToReport(DatabaseSlot& s)
{
    if (!FLoggedIn) {
        ShowMessagePanel(
            QStringLiteral("In order to add the page to the report, you must first login."), mkInformation);
        return;
    }
    ConfirmDialogFreed confirmFreed;
    bool bibliographic = false;
    if (s.website() == brevant::Website::EspaceNet && !IsEspaceNetPageAddable()) {
        if (!AskAddBibliographicPage(this))
            return;
        bibliographic = true;
    }
    if (!ChooseReportName())
        return;

    // Read once the questions are answered: the page may have moved on while
    // they were up, and its address must be that of the number and title.
    const std::string url = bibliographic ? FMasterPageURL : s.FURL;
    brevant::SetAddPageFields(*FKLEVRequest,
        { url, s.FPatNo, s.FPatentTitle, FReportName, brevant::websiteId(s.website()),
            brevant::NewGuidText() });
    FKLEVRequestXML = brevant::SaveXML(*FKLEVRequest);
    SendAddPageRequest(FKLEVRequestXML);
}

void TPluginTestForm::AddPendingPage()
{
    // The protocol has no success code for an add, but it has a failure
    // code: a refused page is not queued, and saying so beats a row that
    // the next refresh silently takes away.
    if (FKLEVResponse->statuscd == brevant::kFailureCode) {
        ShowMessagePanel(FKLEVResponse->messagetext, mkError);
        return;
    }
    if (!cdsPendingPages->isOpen())
        cdsPendingPages->createDataSet();
    const QDate today = QDate::currentDate();
    const brevant::PendingCells row
        = brevant::PendingPageRow(*FKLEVRequest, { today.year(), today.month(), today.day() });
    cdsPendingPages->insertAtCurrent(row);

    const int pending = ui.tlbrMain->indexOf(ui.tbPending);
    if (ui.tlbrMain->isTabVisible(pending)) {
        ShowMessagePanel(FKLEVResponse->messagetext, mkInformation);
        return;
    }
    ui.tlbrMain->setTabVisible(pending, true);
    ShowMessagePanel(
        QStringLiteral("Add Page request received and queued by the server. There may be a delay "
                       "before the page is available."),
        mkInformation);
}
