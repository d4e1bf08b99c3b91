// The form's side of the three lists the report service keeps for a user:
// reports, past searches and pending page captures.

#include "reports/ListTable.h"
#include "ui/KLEVForm.h"
#include "ui/widgets/CaptionPanel.h"

// Filled by the lists' work.
void TPluginTestForm::FillMyReports() { }
void TPluginTestForm::FillMySearches() { }
void TPluginTestForm::FillPendingPages() { }
void TPluginTestForm::SetUpListTables()
{
    FListDatabase = std::make_unique<brevant::ListDatabase>();
    cdsMyReports
        = std::make_unique<brevant::ListTable>(*FListDatabase, "cdsMyReports", brevant::kReportFields);
    cdsMySearches
        = std::make_unique<brevant::ListTable>(*FListDatabase, "cdsMySearches", brevant::kSearchFields);
    cdsPendingPages
        = std::make_unique<brevant::ListTable>(*FListDatabase, "cdsPendingPages", brevant::kPendingFields);
}
void TPluginTestForm::ResetSearchResults()
{
    for (int i = 0; i < ui.pgcResults->count(); ++i)
        ui.pgcResults->setTabVisible(i, false);
    ui.pgcResults->hide();
    for (DatabaseSlot& s : databaseSlots())
        s.pnl->hide();
}
