#include "ui/KLEVInputForm.h"

#include "ui/PlainText.h"
#include "ui/SharedDialog.h"

namespace {
brevant::SharedDialog<TfrmKLEVInput> frmKLEVInput;
}

TfrmKLEVInput::TfrmKLEVInput(QWidget* AOwner)
    : QDialog(AOwner)
{
    ui.setupUi(this);
    // A report name comes from the service: shown as it is.
    brevant::KeepLabelsPlain(this);
    brevant::PrepareToolDialog(this);
    // A wider font than the layout was made for would run the prompt into the
    // box: then the box starts after the prompt and keeps its right edge.
    const int promptEnd = ui.lblInputDlg->x() + ui.lblInputDlg->sizeHint().width() + 8;
    const QRect box = ui.edtInputDlg->geometry();
    if (promptEnd > box.left()) {
        ui.lblInputDlg->resize(ui.lblInputDlg->sizeHint().width(), ui.lblInputDlg->height());
        ui.edtInputDlg->setGeometry(
            promptEnd, box.top(), qMax(120, box.right() + 1 - promptEnd), box.height());
    }
    connect(ui.btnInputDlgOk, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ui.btnInputDlgCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TfrmKLEVInput::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmKLEVInput::FormShow()
{
    ui.edtInputDlg->setFocus();
}

bool AskReportName(QObject* Owner, std::string& ReportName)
{
    if (frmKLEVInput.showModal(Owner) != TfrmKLEVInput::mrOk)
        return false;
    ReportName = frmKLEVInput.current()->ui.edtInputDlg->text().toStdString();
    return true;
}

void FreeInputDialog()
{
    frmKLEVInput.free();
}

TfrmKLEVInput* InputDialog()
{
    return frmKLEVInput.current();
}
