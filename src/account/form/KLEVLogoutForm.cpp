#include "account/form/KLEVLogoutForm.h"

#include "ui/DialogPlacement.h"

#include <QPointer>

namespace {
QPointer<TfrmLogout> frmLogout;
}

TfrmLogout::TfrmLogout(QWidget* AOwner)
    : QDialog(AOwner)
{
    ui.setupUi(this);
    brevant::PrepareToolDialog(this);
    connect(ui.btnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(ui.btnNo, &QPushButton::clicked, this, [this] { done(mrNo); });
}

bool ConfirmLogout(QObject* Owner)
{
    if (!frmLogout)
        frmLogout = new TfrmLogout(brevant::DialogOwner(Owner));
    brevant::CentreOnOwner(frmLogout);
    return frmLogout->exec() == TfrmLogout::mrYes;
}

void DestroyLogoutDialog()
{
    delete frmLogout.data();
    frmLogout = nullptr;
}

TfrmLogout* LogoutDialog()
{
    return frmLogout;
}
