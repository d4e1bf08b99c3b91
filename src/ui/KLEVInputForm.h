#pragma once

// The input dialog: asks for the name of the report to add pages to. One
// shared instance, created on first use and freed by the caller.

#include "ui_KLEVInputForm.h"

#include <QDialog>
#include <string>

class TfrmKLEVInput : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmKLEVInput(QWidget* AOwner);
    Ui::KLEVInputForm ui;

    static constexpr int mrOk = 1;
    static constexpr int mrCancel = 2;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
};

// True when the user presses Ok; only then ReportName takes the text as typed
// (possibly empty).
bool AskReportName(QObject* Owner, std::string& ReportName);
// Frees the shared dialog, if any.
void FreeInputDialog();
// The shared dialog, or null.
TfrmKLEVInput* InputDialog();
