// The main tab pager's page-change handler: the Login panel reset, the
// logout, and the list refresh on the three list pages.

#include "ui/KLEVForm.h"

void TPluginTestForm::BindTabHandlers()
{
    // Runs for every change of the page, the code's own included.
    BindHandler(ui.tlbrMain, &QTabWidget::currentChanged, &TPluginTestForm::tlbrMaiChange);
}

void TPluginTestForm::tlbrMaiChange()
{
    // Handling a page can change the page again (hiding the Log out tab
    // selects another one; a call or the modal question lets timers run).
    // Such a change is handled after this one, never inside it, and a page
    // that is left and entered again meanwhile is not handled twice: the
    // logout question is asked once.
    if (FInTabChange) {
        FTabChangedMeanwhile = true;
        return;
    }
    struct Running
    {
        bool& flag;
        ~Running() { flag = false; }
    } running { FInTabChange };
    FInTabChange = true;
    QWidget* page = ui.tlbrMain->currentWidget();
    for (;;) {
        FTabChangedMeanwhile = false;
        TabChanged(page);
        if (!FTabChangedMeanwhile || ui.tlbrMain->currentWidget() == page)
            return;
        page = ui.tlbrMain->currentWidget();
    }
}

void TPluginTestForm::TabChanged(QWidget* Page)
{
    if (Page == ui.tbLogin) {
        ui.pnlForgotPassword->hide();
        ui.edtLoginUsername->clear();
        ui.edtLoginPassword->clear();
        ui.pnlLogin->show();
        ui.edtLoginUsername->setFocus();
    } else if (Page == ui.tbLogout) {
        // Nobody to log out: the page is reached only by code then.
        if (FLoggedIn)
            ConfirmAndLogOut();
    } else if (Page == ui.tbMyReports) {
        ui.lblReportStatus->clear();
        if (FLoggedIn)
            GetLatestData();
    } else if (Page == ui.tbMySearches) {
        ui.lblSearchesStatus->clear();
        if (FLoggedIn)
            GetLatestData();
    } else if (Page == ui.tbPending) {
        if (FLoggedIn)
            GetLatestData();
    }
}
