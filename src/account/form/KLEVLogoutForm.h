#pragma once

// The logout question: a modal Yes/No dialog. One shared instance, created by
// the question and freed after it by DestroyLogoutDialog.

#include "ui_KLEVLogoutForm.h"

#include <QDialog>

class TfrmLogout : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmLogout(QWidget* AOwner);
    Ui::KLEVLogoutForm ui;

    static constexpr int mrYes = 6;
    static constexpr int mrNo = 7;
};

// True when the user presses Yes.
bool ConfirmLogout(QObject* Owner);
// Frees the dialog, if any.
void DestroyLogoutDialog();
// The dialog, or null.
TfrmLogout* LogoutDialog();
