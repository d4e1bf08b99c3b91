// The form's side of the three lists the report service keeps for a user:
// reports, past searches and pending page captures. The tables and their
// filters are in reports/ListTable.h; this file moves values between them,
// the grids, the fields and the request.

#include "ui/KLEVForm.h"

#include "platform/config/Config.h"
#include "reports/ListFilters.h"
#include "reports/ListRows.h"
#include "reports/ListTable.h"
#include "search/Databases.h"
#include "search/QueryBuilders.h"
#include "service/KLEVRecords.h"
#include "service/KLEVXml.h"
#include "ui/DateFormat.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

using brevant::ListTable;

namespace {

constexpr int kRefreshLists = 21;
constexpr int kFailure = 7;
constexpr int kListAnswer = 22;

QString RecordCountText(std::size_t count)
{
    return QStringLiteral("Record Count ") + QString::number(count);
}

// The text of a field of the current row; empty when the table has none.
std::string CurrentText(const ListTable& table, std::string_view field)
{
    return table.currentValue(field).toString().toStdString();
}

brevant::ListDateFormat ListDates()
{
    const brevant::DateFormatSettings& s = brevant::FormatSettings();
    return { s.ShortDateFormat.toStdString(), s.DateSeparator.toLatin1(), QDate::currentDate().year() };
}

// Shows a status text for as long as it lives, however the handler ends.
class StatusWhile
{
public:
    StatusWhile(QLabel* label, const QString& text)
        : label_(label)
    {
        label_->setText(text);
    }
    ~StatusWhile() { label_->clear(); }
    StatusWhile(const StatusWhile&) = delete;
    StatusWhile& operator=(const StatusWhile&) = delete;

private:
    QLabel* label_;
};

// Fixed widths of the narrow columns; the others share what is left.
int FixedColumnWidth(std::string_view field)
{
    if (field == "ImageGUID")
        return 300;
    if (field == "WebsiteName")
        return 150;
    if (field == "Status" || field.ends_with("Date"))
        return 110;
    return 0;
}

// A grid on a table: titles from the table, hidden columns and widths kept
// across refills, and the grid's selected row and the table's current row
// kept one.
void BindGrid(QTableView* grid, ListTable* table)
{
    grid->setModel(table);
    grid->verticalHeader()->hide();
    const auto layColumns = [grid, table] {
        const auto fields = table->fields();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const int column = static_cast<int>(i);
            grid->setColumnHidden(column, !fields[i].shown);
            if (const int width = FixedColumnWidth(fields[i].name)) {
                grid->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Interactive);
                grid->horizontalHeader()->resizeSection(column, width);
            } else {
                grid->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
            }
        }
    };
    layColumns();
    QObject::connect(table, &QAbstractItemModel::modelReset, grid, layColumns);
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, table,
        [table](
            const QModelIndex& current) { table->setCurrentRow(current.isValid() ? current.row() : -1); });
    QObject::connect(table, &ListTable::currentRowChanged, grid, [grid](int row) {
        if (row < 0) {
            grid->selectionModel()->clearSelection();
            return;
        }
        if (grid->selectionModel()->currentIndex().row() != row || !grid->selectionModel()->hasSelection())
            grid->selectRow(row);
    });
}

} // namespace

void TPluginTestForm::SetUpListTables()
{
    FListDatabase = std::make_unique<brevant::ListDatabase>();
    cdsMyReports = std::make_unique<ListTable>(*FListDatabase, "cdsMyReports", brevant::kReportFields);
    cdsMySearches = std::make_unique<ListTable>(*FListDatabase, "cdsMySearches", brevant::kSearchFields);
    cdsPendingPages = std::make_unique<ListTable>(*FListDatabase, "cdsPendingPages", brevant::kPendingFields);
    cdsMyReports->setDateFormatter(&brevant::FormatShortDate);
    BindGrid(ui.dbgrdMyReports, cdsMyReports.get());
    BindGrid(ui.dbgrdMySearches, cdsMySearches.get());
    BindGrid(ui.dbgPendingPages, cdsPendingPages.get());
    // Reports and searches wait for the first list answer; pending pages can
    // be added before that.
    cdsPendingPages->createDataSet();
}

void TPluginTestForm::BindListHandlers()
{
    using F = TPluginTestForm;
    BindHandler(ui.btnReportsSearch, &QPushButton::clicked, &F::btnReportsSearchClick);
    BindHandler(ui.btnReportsClearFilter, &QPushButton::clicked, &F::btnReportsClearFilterClick);
    BindHandler(ui.btnReportRefresh, &QPushButton::clicked, &F::btnReportRefreshClick);
    BindHandler(ui.btnMySearchesSearch, &QPushButton::clicked, &F::btnMySearchesSearchClick);
    BindHandler(ui.btnSearchesClearFilter, &QPushButton::clicked, &F::btnSearchesClearFilterClick);
    BindHandler(ui.btnSearchesRefresh, &QPushButton::clicked, &F::btnSearchesRefreshClick);
    BindHandler(ui.btnMySearchesViewData, &QPushButton::clicked, &F::btnMySearchesViewDataClick);
    BindHandler(ui.DBAdvGlowButton1, &QPushButton::clicked, &F::DBAdvGlowButton1Click);
}

// ---- Fills, run by the exchange after every list answer

void TPluginTestForm::FillMyReports()
{
    cdsMyReports->createDataSet();
    const brevant::ListDateFormat dates = ListDates();
    ListTable::Inserter rows(*cdsMyReports);
    for (const brevant::TViewDownloadReportsItem& item : FKLEVResponse->viewdownloadreports)
        rows.insert(brevant::ReportRow(item, dates));
    rows.commit();
    ui.lblReportsRecordCount->setText(RecordCountText(FKLEVResponse->viewdownloadreports.size()));
}

void TPluginTestForm::FillMySearches()
{
    cdsMySearches->createDataSet();
    ListTable::Inserter rows(*cdsMySearches);
    // Last to first: each row goes in front of the one before, so the grid
    // shows the answer's order.
    const auto& items = FKLEVResponse->viewmysearches;
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        rows.insert(brevant::SearchRow(*item));
    rows.commit();
    ui.lblSearchesRecordCount->setText(RecordCountText(items.size()));
}

void TPluginTestForm::FillPendingPages()
{
    cdsPendingPages->createDataSet();
    ListTable::Inserter rows(*cdsPendingPages);
    for (const brevant::TPendingImageItem& item : FKLEVResponse->pendingimages)
        rows.insert(brevant::PendingRow(item));
    rows.commit();
    // Shown by pending pages; an empty list leaves the tab as it is.
    if (!FKLEVResponse->pendingimages.empty())
        ui.tlbrMain->setTabVisible(ui.tlbrMain->indexOf(ui.tbPending), true);
}

void TPluginTestForm::CloseListTables()
{
    cdsMyReports->close();
    cdsMySearches->close();
    cdsPendingPages->close();
}

// ---- Filters

void TPluginTestForm::ClearListFilters()
{
    for (ListTable* table : { cdsMyReports.get(), cdsMySearches.get(), cdsPendingPages.get() }) {
        table->setFilter(QString());
        table->setFiltered(false);
    }
    for (QLineEdit* field :
        { ui.edtReportTitle, ui.edtMySearchesTitle, ui.edtMySearchesAbstract, ui.edtMySearchesBody })
        field->clear();
}

void TPluginTestForm::btnReportsSearchClick()
{
    if (!cdsMyReports->isOpen())
        return;
    const StatusWhile status(ui.lblReportStatus, QStringLiteral("Searching..."));
    // A blank name keeps the filter in force.
    const auto filter = brevant::ReportFilter(ui.edtReportTitle->text().toStdString());
    if (!filter)
        return;
    cdsMyReports->setFilter(QString::fromStdString(*filter));
    cdsMyReports->setFiltered(true);
    ui.lblReportsRecordCount->setText(RecordCountText(static_cast<std::size_t>(cdsMyReports->recordCount())));
}

void TPluginTestForm::btnMySearchesSearchClick()
{
    if (!cdsMySearches->isOpen())
        return;
    const StatusWhile status(ui.lblSearchesStatus, QStringLiteral("Searching..."));
    // The database is chosen by its id: the names stored with a search are
    // the short ones ("USPTO"), not the choices' captions ("USPTO Patents").
    const brevant::Database* chosen = brevant::databaseByCheckIndex(ui.rdgrpMySearchesWebsites->itemIndex());
    const std::optional<int> website
        = chosen ? std::optional<int>(brevant::websiteId(chosen->website)) : std::nullopt;
    const std::string filter = brevant::SearchFilter(website, ui.edtMySearchesTitle->text().toStdString(),
        ui.edtMySearchesAbstract->text().toStdString(), ui.edtMySearchesBody->text().toStdString());
    cdsMySearches->setFilter(QString::fromStdString(filter));
    cdsMySearches->setFiltered(true);
    ui.lblSearchesRecordCount->setText(
        RecordCountText(static_cast<std::size_t>(cdsMySearches->recordCount())));
}

void TPluginTestForm::btnReportsClearFilterClick()
{
    cdsMyReports->setFilter(QString());
    cdsMyReports->setFiltered(false);
    ui.lblReportsRecordCount->setText(RecordCountText(static_cast<std::size_t>(cdsMyReports->recordCount())));
}

void TPluginTestForm::btnSearchesClearFilterClick()
{
    cdsMySearches->setFilter(QString());
    cdsMySearches->setFiltered(false);
    ui.lblSearchesRecordCount->setText(
        RecordCountText(static_cast<std::size_t>(cdsMySearches->recordCount())));
}

// ---- Refresh

bool TPluginTestForm::RequestLatestLists()
{
    FKLEVRequest->statuscd = kRefreshLists;
    FKLEVRequestXML = brevant::SaveXML(*FKLEVRequest);
    return SendActionRequest(FKLEVRequestXML);
}

void TPluginTestForm::GetLatestData()
{
    // After a failed exchange the response still holds an older answer:
    // nothing to show from it.
    if (!RequestLatestLists())
        return;
    if (FKLEVResponse->statuscd == kFailure)
        ShowMessagePanel(FKLEVResponse->messagetext, mkError);
    else if (FKLEVResponse->statuscd == kListAnswer)
        ShowMessagePanel(FKLEVResponse->messagetext, mkInformation);
}

void TPluginTestForm::btnReportRefreshClick()
{
    GetLatestData();
}

void TPluginTestForm::btnSearchesRefreshClick()
{
    GetLatestData();
}

void TPluginTestForm::DBAdvGlowButton1Click()
{
    // The refreshed grid is the answer; no message, whatever the service says.
    RequestLatestLists();
}

// ---- Re-running a stored search

void TPluginTestForm::btnMySearchesViewDataClick()
{
    // A stored search that the chosen profile's sites cannot search is not
    // run again.
    if (RefuseUnsearchable(CurrentText(*cdsMySearches, "Title"), CurrentText(*cdsMySearches, "Abstract"),
            CurrentText(*cdsMySearches, "Body")))
        return;
    ResetSearchResults();
    // Pages added from the re-run belong to the stored search.
    FKLEVRequest->searchguid = CurrentText(*cdsMySearches, "SearchGUID");
    // An empty table reads as empty texts and website id 0.
    const int id = cdsMySearches->currentValue("WebsiteID").toInt();
    if (const brevant::Database* database = brevant::databaseById(id)) {
        DatabaseSlot& s = slot(database->website);
        NavigateResultBrowser(s,
            SearchRequestFor(id, CurrentText(*cdsMySearches, "Title"),
                CurrentText(*cdsMySearches, "Abstract"), CurrentText(*cdsMySearches, "Body"), 0));
        ui.pgcResults->show();
        ui.pgcResults->setTabVisible(ui.pgcResults->indexOf(s.tb), true);
        ui.pgcResults->setCurrentWidget(s.tb);
    }
    ui.tlbrMain->setCurrentIndex(1);
}
