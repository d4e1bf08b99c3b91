#include "ui/KLEVForm.h"

// The saved proxy settings are restored by the report-service exchange, which
// brings its own definition of this start-up step and replaces this file.
void TPluginTestForm::RestoreProxySettings() { }
