// The form's side of a finished report: fetching its PDF into the print tab
// of the results pager, where the browser's PDF viewer prints and saves it;
// leaving the print view; and having the report service e-mail it.

#include "ui/KLEVForm.h"

#include "platform/browser/WebBrowser.h"
#include "platform/config/Config.h"
#include "reports/ListTable.h"
#include "reports/ReportFileRecord.h"
#include "reports/ReportPages.h"
#include "service/KLEVRecords.h"
#include "service/KLEVXml.h"
#include "ui/PlainText.h"
#include "ui/widgets/BrowserHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace {

// A null table reads as an empty string; otherwise the named field of the table's current row is
// read through its QString text.
std::string CurrentText(const brevant::ListTable* table, std::string_view field)
{
    return table ? table->currentValue(field).toString().toStdString() : std::string();
}

// Why a fetch failed, in the words the print tab shows.
QString DownloadFailure(const brevant::http::HttpClientError& error)
{
    // An answer with an HTTP error status is described by its status line; any other client error,
    // such as a connection or timeout failure, by its what() text.
    if (const auto* status = dynamic_cast<const brevant::http::HttpStatusError*>(&error))
        return QStringLiteral("The report could not be downloaded: the server answered ")
            + QString::fromStdString(status->statusLine());
    return QStringLiteral("The report could not be downloaded: ") + QString::fromStdString(error.what());
}

} // namespace

// Besides the three buttons, this sets up HttpReport once: its open and progress events drive the
// print tab's label and bar, and the pump runs Qt's event loop for up to 10 ms each time the
// client calls it, so those updates can be painted during the blocking get.
void TPluginTestForm::BindPrintReportHandlers()
{
    BindHandler(ui.btnPrintReport, &QPushButton::clicked, &TPluginTestForm::btnPrintReportClick);
    BindHandler(ui.btnEmailReport, &QPushButton::clicked, &TPluginTestForm::btnEmailReportClick);
    BindHandler(ui.btnClosePrint, &QPushButton::clicked, &TPluginTestForm::btnClosePrintClick);

    // Same headers as the service's connection; no proxy, ever.
    HttpReport.setHeaders(brevant::http::HttpClient::serviceHeaders());
    HttpReport.setTimeout(brevant::config().clientTimeout);
    HttpReport.events().onOpen = [this] { HttpReportOpen(); };
    HttpReport.events().onProgress
        = [this](std::int64_t received, std::int64_t total) { HttpReportReceiveProgress(received, total); };
    HttpReport.setPump([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

void TPluginTestForm::HttpReportOpen()
{
    ui.lblPrint->setText(QStringLiteral("Connecting to download server..."));
}

void TPluginTestForm::HttpReportReceiveProgress(std::int64_t Received, std::int64_t Total)
{
    ui.lblPrint->setText(QStringLiteral("Downloading Orvandel Search Report"));
    // The bar counts bytes; a total it cannot hold is shown to scale.
    constexpr std::int64_t kMax = std::numeric_limits<int>::max();
    // Worked example: Total 5,000,000,000 gives scale 5e9 / 2,147,483,647 + 1 = 3, so the maximum
    // is 1,666,666,666 and 3e9 received shows as 1e9. A negative Total gives maximum 0, and
    // Received is clamped to 0; with minimum and maximum both 0, QProgressBar shows a busy bar.
    const std::int64_t scale = Total > kMax ? Total / kMax + 1 : 1;
    ui.prgPrint->setMaximum(int(std::max<std::int64_t>(Total, 0) / scale));
    ui.prgPrint->setValue(
        int(std::clamp<std::int64_t>(Received, 0, std::max<std::int64_t>(Total, 0)) / scale));
}

// The request carries the current report's ReportName and SearchGUID. The download starts only
// when the exchange succeeded and the service answered with the print code itself.
void TPluginTestForm::btnPrintReportClick()
{
    ResetSearchResults();
    FKLEVRequest->statuscd = brevant::kPrintReportCode;
    FKLEVRequest->reportname = CurrentText(cdsMyReports.get(), "ReportName");
    FKLEVRequest->searchguid = CurrentText(cdsMyReports.get(), "SearchGUID");
    FKLEVRequestXML = brevant::SaveXML(*FKLEVRequest);
    const bool answered = SendActionRequest(FKLEVRequestXML);

    const auto showPrintTab = [this] {
        ui.pgcResults->show();
        ui.pgcResults->setTabVisible(ui.pgcResults->indexOf(ui.tbPrintReport), true);
        ui.pgcResults->setCurrentWidget(ui.tbPrintReport);
        ui.tlbrMain->setCurrentWidget(ui.tbPatentResults);
    };
    // A failed exchange leaves an older answer in FKLEVResponse, so its status code is read only
    // when answered is true.
    if (answered && FKLEVResponse->statuscd == brevant::kPrintReportCode) {
        ui.prgPrint->setValue(0);
        ui.wbPrintReport->hide();
        showPrintTab();
        if (!FKLEVResponse->ReportDownloadPath.empty())
            DownloadReport(FKLEVResponse->ReportDownloadPath, FKLEVResponse->messagetext);
    }
    // This call runs whatever the answer, so the print tab is brought forward even when the
    // exchange failed or the service answered with another code.
    showPrintTab();
}

void TPluginTestForm::DownloadReport(const std::string& ReportDownloadPath, const std::string& MessageText)
{
    // The report comes from the service the exchange talks to, and from
    // nowhere else.
    const brevant::ServiceOrigin service = KLEVExchange().server();
    const std::string address = brevant::ReportAddress(ReportDownloadPath, service);
    ui.lblPrint->show();
    // An address the check rejects is shown in the label and never fetched, so the viewer stays
    // hidden.
    if (!brevant::IsReportAddressAllowed(address, service)) {
        ui.lblPrint->setText(brevant::ShownText(
            QStringLiteral("The report could not be downloaded: the service named an address "
                           "that is not its own (")
            + QString::fromStdString(address) + QStringLiteral("); nothing was fetched.")));
        return;
    }
    HttpReport.setExtraAuthorities(brevant::config().reportCaFile);
    brevant::http::Response answer;
    try {
        answer = HttpReport.get(address);
    } catch (const brevant::http::HttpClientError& e) {
        ui.lblPrint->setText(brevant::ShownText(DownloadFailure(e)));
        return;
    }
    // An empty body ends the download quietly, leaving the last progress text in the label.
    if (answer.body.empty())
        return;

    const std::filesystem::path folder
        = brevant::TempReportFolder([](const char* name) { return std::getenv(name); });
    const std::filesystem::path file = brevant::TempReportPath(folder, brevant::NewGuidText());
    ui.lblPrint->setText(QStringLiteral("Download Complete"));
    ui.wbPrintReport->browser()->navigate(QUrl(QStringLiteral("about:blank")));
    try {
        // A missing home folder becomes an exception here, so it reaches the same "could not be
        // saved" message as a failed write.
        if (folder.empty())
            throw std::runtime_error("no home folder is set");
        // The path is listed before the write, so a file that fails partway through writing is
        // still in FTempReportList and the file record.
        FTempReportList->push_back(file.string());
        if (FReportFileRecord)
            FReportFileRecord->add(file);
        brevant::WritePrivateFile(file, answer.body);
    } catch (const std::exception& e) {
        ui.lblPrint->setText(brevant::ShownText(
            QStringLiteral("The report could not be saved: ") + QString::fromStdString(e.what())));
        return;
    }
    // Each report gets a file of its own, so nothing cached can stand in for it.
    ui.wbPrintReport->browser()->navigate(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    ui.prgPrint->setValue(0);
    ui.lblPrint->hide();
    ui.wbPrintReport->show();
    ShowMessagePanel(MessageText, mkInformation);
}

// The print tab is hidden, and the tab of each database in the request's search list is shown
// again. The last known one becomes current; ids with no database are skipped. With an empty
// search list the main pager goes to My Reports instead.
void TPluginTestForm::btnClosePrintClick()
{
    ui.pgcResults->setTabVisible(ui.pgcResults->indexOf(ui.tbPrintReport), false);
    ui.wbPrintReport->hide();
    for (const brevant::TSearchListItem& item : FKLEVRequest->searchlist) {
        const brevant::Database* d = brevant::databaseById(item.websiteid);
        if (!d)
            continue;
        QWidget* tab = slot(d->website).tb;
        ui.pgcResults->setTabVisible(ui.pgcResults->indexOf(tab), true);
        ui.pgcResults->setCurrentWidget(tab);
    }
    if (FKLEVRequest->searchlist.empty())
        ui.tlbrMain->setCurrentWidget(ui.tbMyReports);
}

// The e-mail request names the current report the same way as printing. The service's message is
// shown only for a successful exchange answered with the e-mail code; any other outcome shows
// nothing here.
void TPluginTestForm::btnEmailReportClick()
{
    FKLEVRequest->statuscd = brevant::kEmailReportCode;
    FKLEVRequest->reportname = CurrentText(cdsMyReports.get(), "ReportName");
    FKLEVRequest->searchguid = CurrentText(cdsMyReports.get(), "SearchGUID");
    FKLEVRequestXML = brevant::SaveXML(*FKLEVRequest);
    if (SendActionRequest(FKLEVRequestXML) && FKLEVResponse->statuscd == brevant::kEmailReportCode)
        ShowMessagePanel(FKLEVResponse->messagetext, mkInformation);
}
