#include "ui/KLEVMsgDlgForm.h"

#include "ui/DialogPlacement.h"

#include <QPointer>

namespace {
// Owned by the main form; the guard forgets it if the form goes first.
QPointer<TfrmKLEVDialog> frmKLEVDialog;

TfrmKLEVDialog* SharedDialog(QObject* Owner)
{
    if (!frmKLEVDialog)
        frmKLEVDialog = new TfrmKLEVDialog(brevant::DialogOwner(Owner));
    return frmKLEVDialog;
}

bool AskYes(TfrmKLEVDialog* dialog)
{
    brevant::CentreOnOwner(dialog);
    return dialog->exec() == TfrmKLEVDialog::mrYes;
}
} // namespace

TfrmKLEVDialog::TfrmKLEVDialog(QWidget* AOwner)
    : QDialog(AOwner)
{
    ui.setupUi(this);
    brevant::PrepareToolDialog(this);
    connect(ui.btnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(ui.btnNo, &QPushButton::clicked, this, [this] { done(mrNo); });
}

bool AskAddToExistingReport(QObject* Owner, const std::string& ReportName)
{
    TfrmKLEVDialog* dialog = SharedDialog(Owner);
    dialog->ui.Label2->hide();
    dialog->ui.Label1->setText(QStringLiteral("Do you want add this page to the existing report \"%1\"?")
                                   .arg(QString::fromStdString(ReportName)));
    return AskYes(dialog);
}

bool AskAddBibliographicPage(QObject* Owner)
{
    TfrmKLEVDialog* dialog = SharedDialog(Owner);
    dialog->ui.Label2->show();
    dialog->ui.Label1->setText(
        QStringLiteral("This page has embedded PDF objects, and therefore cannot be added to the report."));
    dialog->ui.Label2->setText(
        QStringLiteral("Would you like to add the \"Bibliographic data\" page instead?"));
    return AskYes(dialog);
}

void FreeConfirmDialog()
{
    delete frmKLEVDialog.data();
    frmKLEVDialog = nullptr;
}

TfrmKLEVDialog* ConfirmDialog()
{
    return frmKLEVDialog;
}
