// The form's five database slots: which widgets, fields and named handlers
// belong to which database. Everything else reaches them through slot().

#include "ui/KLEVForm.h"

#include <cstddef>

using brevant::Website;

DatabaseSlot& TPluginTestForm::slot(Website website)
{
    return (*FDatabaseSlots)[static_cast<std::size_t>(brevant::websiteId(website))];
}

void TPluginTestForm::SetUpDatabaseSlots()
{
    using F = TPluginTestForm;
    // Rows in website-id order, as the database table.
    FDatabaseSlots.emplace(std::array<DatabaseSlot, brevant::kWebsiteCount> { {
        { brevant::database(Website::USPTO), &tmrUSPTO, FUSPTOCounter, ui.pnlUSPTO, ui.wbUSPTOLogo,
            ui.lblUSPTOInfo, ui.lblUSPTOTime, ui.prgUSPTOInfo, ui.tbUSPTO, ui.wbUSPTO, ui.prgUSPTO,
            ui.btnUSPTOAddPageToReport, ui.btnGoBackUSPTO, ui.btnUSPTORefresh, ui.btnUSPTOFindText, FUSPTOURL,
            FUSPTOPatNo, FUSPTOPatTitle, &FPreviousUSPTOURL,
            { &F::tmrUSPTOTimer, &F::wbUSPTOBeforeNavigate2, &F::wbUSPTODocumentComplete,
                &F::wbUSPTOProgressChange, &F::btnUSPTOAddPageToReportClick, &F::btnGoBackUSPTOClick,
                &F::btnUSPTORefreshClick, &F::btnUSPTOFindTextClick } },
        { brevant::database(Website::EspaceNet), &tmrEspaceNet, FEspaceNetCounter, ui.pnlEspaceNet,
            ui.wbEspaceNetLogo, ui.lblEspaceNetInfo, ui.lblEspaceNetTime, ui.prgEspaceNetInfo, ui.tbEspaceNet,
            ui.wbEspaceNet, ui.prgEspaceNet, ui.btnEspaceNetAddPageToReport, ui.btnGoBackEspaceNet,
            ui.btnEspaceNetRefresh, ui.btnEspaceNetFindText, FEspaceNetURL, FEspaceNetPatNo,
            FEspaceNetPatentTitle, nullptr,
            { &F::tmrEspaceNetTimer, &F::wbEspaceNetBeforeNavigate2, &F::wbEspaceNetDocumentComplete,
                &F::wbEspaceNetProgressChange, &F::btnEspaceNetAddPageToReportClick,
                &F::btnGoBackEspaceNetClick, &F::btnEspaceNetRefreshClick, &F::btnEspaceNetFindTextClick } },
        { brevant::database(Website::Wipo), &tmrWipo, FWipoCounter, ui.pnlWipo, ui.wbWipoLogo, ui.lblWipoInfo,
            ui.lblWipoTime, ui.prgWipoInfo, ui.tbWipo, ui.wbWipo, ui.prgWipo, ui.btnWipoAddPageToReport,
            ui.btnGoBackWipo, ui.btnWipoRefresh, ui.btnWipoFindText, FWipoURL, FWipoPatNo, FWipoPatentTitle,
            nullptr,
            { &F::tmrWipoTimer, &F::wbWipoBeforeNavigate2, &F::wbWipoDocumentComplete,
                &F::wbWipoProgressChange, &F::btnWipoAddPageToReportClick, &F::btnGoBackWipoClick,
                &F::btnWipoRefreshClick, &F::btnWipoFindTextClick } },
        { brevant::database(Website::GooglePatents), &tmrGooglePatents, FGooglePatentsCounter,
            ui.pnlGooglePatents, ui.wbGooglePatentsLogo, ui.lblGooglePatentsInfo, ui.lblGooglePatentsTime,
            ui.prgGooglePatentsInfo, ui.tbGooglePatents, ui.wbGooglePatents, ui.prgGooglePatents,
            ui.btnGooglePatentsAddPageToReport, ui.btnGoBackGooglePatents, ui.btnGooglePatentsRefresh,
            ui.btnGooglePatentFindText, FGooglePatentURL, FGooglePatNo, FGooglePatentTitle, nullptr,
            { &F::tmrGooglePatentsTimer, &F::wbGooglePatentsBeforeNavigate2,
                &F::wbGooglePatentsDocumentComplete, &F::wbGooglePatentsProgressChange,
                &F::btnGooglePatentsAddPageToReportClick, &F::btnGoBackGooglePatentsClick,
                &F::btnGooglePatentsRefreshClick, &F::btnGooglePatentFindTextClick } },
        { brevant::database(Website::USPTOApplications), &tmrUSPTOApplications, FUSPTOAppCounter,
            ui.pnlUSPTOApplications, ui.wbUSPTOAppLogo, ui.lblUSPTOAppInfo, ui.lblUSPTOAppTime,
            ui.prgUSPTOAppInfo, ui.tbUSPTOApplication, ui.wbUSPTOApplications, ui.prgUSPTOApplications,
            ui.btnUSPTOApplicationsAddPageToReport, ui.btnGoBackUSPTOApplications,
            ui.btnUSPTOApplicationREfresh, ui.btnUSPTOAppFindText, FUSPTOAppURL, FUSPTOPatAppNo,
            FUSPTOPatAppTitle, &FPreviousUSPTOAppURL,
            { &F::tmrUSPTOApplicationsTimer, &F::wbUSPTOApplicationsBeforeNavigate2,
                &F::wbUSPTOApplicationsDocumentComplete, &F::wbUSPTOApplicationsProgressChange,
                &F::btnUSPTOApplicationsAddPageToReportClick, &F::btnGoBackUSPTOApplicationsClick,
                &F::btnUSPTOApplicationREfreshClick, &F::btnUSPTOAppFindTextClick } },
    } });

    for (const DatabaseSlot& s : *FDatabaseSlots) {
        // The table's order is the slots' order: slot() indexes by website id.
        Q_ASSERT(&s == &slot(s.website()));
        s.tmr->setInterval(1000);
        s.tmr->stop();
    }
}
