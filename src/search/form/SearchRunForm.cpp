// The form's side of a search run: the wait timers and the start of the
// result browsers once the report service has answered with search times.

#include "ui/KLEVForm.h"

void TPluginTestForm::BindSearchRunHandlers()
{
    for (DatabaseSlot& s : databaseSlots())
        BindHandler(s.tmr, &QTimer::timeout, s.handlers.tmrTimer);
}

// Filled by the search run.
void TPluginTestForm::ResultTimerTick(DatabaseSlot& /*s*/) { }
void TPluginTestForm::StartSearchTimers() { }
void TPluginTestForm::NavigateSearchResults() { }
