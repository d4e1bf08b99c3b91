#include "ui/KLEVMsgDlgForm.h"

#include "ui/PlainText.h"
#include "ui/SharedDialog.h"

namespace {
brevant::SharedDialog<TfrmKLEVDialog> frmKLEVDialog;

bool AskYes(QObject* Owner)
{
    frmKLEVDialog.get(Owner)->FitQuestion();
    return frmKLEVDialog.showModal(Owner) == TfrmKLEVDialog::mrYes;
}
} // namespace

TfrmKLEVDialog::TfrmKLEVDialog(QWidget* AOwner)
    : QDialog(AOwner)
{
    ui.setupUi(this);
    brevant::PrepareToolDialog(this);
    // A report name comes from the service: shown as it is.
    brevant::KeepLabelsPlain(this);
    connect(ui.btnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(ui.btnNo, &QPushButton::clicked, this, [this] { done(mrNo); });
}

void TfrmKLEVDialog::FitQuestion()
{
    const int margin = ui.Label1->x();
    int longest = ui.Label1->sizeHint().width();
    if (!ui.Label2->isHidden())
        longest = qMax(longest, ui.Label2->sizeHint().width());
    const int w = qBound(kStoredWidth, longest + 2 * margin, kMaxWidth);
    const int shift = (w - width()) / 2;
    setFixedSize(w, height());
    ui.pnlDialog->resize(w, height());
    for (QLabel* label : { ui.Label1, ui.Label2 }) {
        label->resize(w - 2 * margin, label->height());
        const QString full = label->text();
        if (label->sizeHint().width() > label->width())
            label->setText(label->fontMetrics().elidedText(full, Qt::ElideMiddle, label->width()));
    }
    for (QPushButton* button : { ui.btnYes, ui.btnNo })
        button->move(button->x() + shift, button->y());
}

bool AskAddToExistingReport(QObject* Owner, const std::string& ReportName)
{
    TfrmKLEVDialog* dialog = frmKLEVDialog.get(Owner);
    dialog->ui.Label2->hide();
    dialog->ui.Label1->setText(QStringLiteral("Do you want add this page to the existing report \"%1\"?")
                                   .arg(QString::fromStdString(ReportName)));
    return AskYes(Owner);
}

bool AskAddBibliographicPage(QObject* Owner)
{
    TfrmKLEVDialog* dialog = frmKLEVDialog.get(Owner);
    dialog->ui.Label2->show();
    dialog->ui.Label1->setText(
        QStringLiteral("This page has embedded PDF objects, and therefore cannot be added to the report."));
    dialog->ui.Label2->setText(
        QStringLiteral("Would you like to add the \"Bibliographic data\" page instead?"));
    return AskYes(Owner);
}

void FreeConfirmDialog()
{
    frmKLEVDialog.free();
}

TfrmKLEVDialog* ConfirmDialog()
{
    return frmKLEVDialog.current();
}
