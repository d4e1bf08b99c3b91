#pragma once

// The confirmation dialog: a modal Yes/No question in one of two wordings.
// One shared instance, created by the first question and freed by the caller
// after the flow that used it, so each question starts from the stored layout.

#include "ui_KLEVMsgDlgForm.h"

#include <QDialog>
#include <string>

class TfrmKLEVDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmKLEVDialog(QWidget* AOwner);
    Ui::KLEVMsgDlgForm ui;

    static constexpr int mrYes = 6;
    static constexpr int mrNo = 7;

    // Widens the dialog, buttons kept centred, when a line of the question
    // does not fit the stored width in the font shown; never narrower than
    // stored, never wider than kMaxWidth (longer lines are cut with "...").
    void FitQuestion();
    static constexpr int kStoredWidth = 463;
    static constexpr int kMaxWidth = 900;
};

// True when the user answers Yes to adding the page to the named report.
bool AskAddToExistingReport(QObject* Owner, const std::string& ReportName);
// True when the user answers Yes to adding the "Bibliographic data" page instead.
bool AskAddBibliographicPage(QObject* Owner);
// Frees the shared dialog, if any.
void FreeConfirmDialog();
// The shared dialog, or null.
TfrmKLEVDialog* ConfirmDialog();
