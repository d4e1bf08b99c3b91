#pragma once

// The form's stored layout: the frame (main tab pager and floating panels) and
// one layout per page, loaded into one object so that every control is
// reached by its name, ui.edtTitle, whatever page it lies on.

#include "ui_HelpPage.h"
#include "ui_KLEVForm.h"
#include "ui_LoginPage.h"
#include "ui_MyDetailsPage.h"
#include "ui_MyReportsPage.h"
#include "ui_MySearchesPage.h"
#include "ui_PatentResultsPage.h"
#include "ui_PendingPage.h"
#include "ui_RegisterPage.h"
#include "ui_ResourcesPage.h"
#include "ui_SearchPatentsPage.h"
#include "ui_SettingsPage.h"

struct TPluginTestFormUi : Ui::KLEVFormFrame,
                           Ui::SearchPatentsPage,
                           Ui::PatentResultsPage,
                           Ui::MyReportsPage,
                           Ui::MySearchesPage,
                           Ui::ResourcesPage,
                           Ui::HelpPage,
                           Ui::LoginPage,
                           Ui::MyDetailsPage,
                           Ui::RegisterPage,
                           Ui::SettingsPage,
                           Ui::PendingPage
{
    void setupUi(QWidget* form)
    {
        Ui::KLEVFormFrame::setupUi(form);
        Ui::SearchPatentsPage::setupUi(tbSearchPatents);
        Ui::PatentResultsPage::setupUi(tbPatentResults);
        Ui::MyReportsPage::setupUi(tbMyReports);
        Ui::MySearchesPage::setupUi(tbMySearches);
        Ui::ResourcesPage::setupUi(tbResources);
        Ui::HelpPage::setupUi(tbHelp);
        Ui::LoginPage::setupUi(tbLogin);
        Ui::MyDetailsPage::setupUi(tbMyDetails);
        Ui::RegisterPage::setupUi(tbRegister);
        Ui::SettingsPage::setupUi(AdvPage1);
        Ui::PendingPage::setupUi(tbPending);
    }
};
