#include "account/form/KLEVLogoutForm.h"

#include "ui/SharedDialog.h"

namespace {
brevant::SharedDialog<TfrmLogout> frmLogout;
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
    return frmLogout.showModal(Owner) == TfrmLogout::mrYes;
}

void DestroyLogoutDialog()
{
    frmLogout.free();
}

TfrmLogout* LogoutDialog()
{
    return frmLogout.current();
}
