#pragma once

// The tool's main form, hosted by the plug-in in the browser's window.

#include "plugin/NPForm.h"

class QTabWidget;
class QLabel;

class TPluginTestForm : public TPluginForm
{
    Q_OBJECT
public:
    TPluginTestForm(QObject* AOwner, TFormPlugin* APlugin);

private:
    QLabel* lblCaption = nullptr;
    QTabWidget* tlbrMain = nullptr;
};
