// The form's side of the three lists the report service keeps for a user:
// reports, past searches and pending page captures.

#include "ui/KLEVForm.h"

// Filled by the lists' work.
void TPluginTestForm::FillMyReports() { }
void TPluginTestForm::FillMySearches() { }
void TPluginTestForm::FillPendingPages() { }
