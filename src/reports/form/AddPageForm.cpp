// The form's side of adding a result page to a report: the five Add Page To
// Report buttons and the pending-page row written after the answer.

#include "ui/KLEVForm.h"

#include <QPushButton>

void TPluginTestForm::BindAddPageHandlers()
{
    for (DatabaseSlot& s : databaseSlots())
        BindHandler(s.btnAddPageToReport, &QPushButton::clicked, s.handlers.btnAddPageToReportClick);
}

// Filled by the add-page work.
void TPluginTestForm::AddPageToReport(DatabaseSlot& /*s*/) { }
void TPluginTestForm::AddPendingPage() { }
