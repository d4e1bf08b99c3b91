#pragma once

// Reaches the main form's private state from tests, and builds a form with
// fake browsers.

#include "platform/browser/FakeWebBrowser.h"
#include "reports/ListTable.h"
#include "service/KLEVRecords.h"
#include "service/KLEVXml.h"
#include "ui/KLEVForm.h"

#include <filesystem>
#include <memory>

// The one friend of the form for every test that needs its private parts.
struct TestAccess
{
    static bool& LoggedIn(TPluginTestForm& f) { return f.FLoggedIn; }
    static bool& BusyFetchingData(TPluginTestForm& f) { return f.FBusyFetchingData; }
    static std::vector<std::int32_t> Counters(TPluginTestForm& f)
    {
        return { f.FEspaceNetCounter, f.FGooglePatentsCounter, f.FUSPTOCounter, f.FUSPTOAppCounter,
            f.FWipoCounter };
    }
    static bool HasRecords(TPluginTestForm& f) { return f.FKLEVRequest && f.FKLEVResponse; }
    static std::vector<std::string>* TempReportList(TPluginTestForm& f) { return f.FTempReportList.get(); }
    static void ShowMessagePanel(TPluginTestForm& f, const QString& text, unsigned kind)
    {
        f.ShowMessagePanel(text, kind);
    }
    static void ShowMessagePanel(TPluginTestForm& f, const std::string& text, unsigned kind)
    {
        f.ShowMessagePanel(text, kind);
    }
    static void ShowRequestStatus(TPluginTestForm& f, const QString& text) { f.ShowRequestStatus(text); }
    static void HideRequestStatus(TPluginTestForm& f) { f.HideRequestStatus(); }
    static void RunHandler(TPluginTestForm& f, const std::function<void()>& h) { f.RunHandler(h); }
    static void ShowLogoutTab(TPluginTestForm& f) { f.ShowLogoutTab(); }

    // The exchange and the proxy settings.
    static brevant::http::HttpClient& Connection(TPluginTestForm& f) { return f.clHttpKLEVServer; }
    static brevant::http::HttpClient& ReportDownload(TPluginTestForm& f) { return f.HttpReport; }
    static brevant::Exchange& Exchange(TPluginTestForm& f) { return f.KLEVExchange(); }
    static bool SendActionRequest(TPluginTestForm& f) { return f.SendActionRequest(f.FKLEVRequestXML); }
    static void RestoreProxySettings(TPluginTestForm& f) { f.RestoreProxySettings(); }
    static void RestoreServiceAddress(TPluginTestForm& f) { f.RestoreServiceAddress(); }
    // The database profile.
    static void RestoreDatabaseProfile(TPluginTestForm& f) { f.RestoreDatabaseProfile(); }
    static brevant::DatabaseProfile& Profile(TPluginTestForm& f) { return f.FDatabaseProfile; }
    static void UseFolders(TPluginTestForm& f, std::filesystem::path program, std::filesystem::path user)
    {
        f.FProgramFolder = std::move(program);
        f.FUserConfigFolder = std::move(user);
    }
    static brevant::TKLEVResponse& Response(TPluginTestForm& f) { return *f.FKLEVResponse; }
    static void WriteRequest(TPluginTestForm& f) { f.FKLEVRequestXML = brevant::SaveXML(*f.FKLEVRequest); }

    // The database slots.
    static DatabaseSlot& Slot(TPluginTestForm& f, brevant::Website w) { return f.slot(w); }

    // The report, search and pending-page lists.
    static brevant::ListTable& MyReports(TPluginTestForm& f) { return *f.cdsMyReports; }
    static brevant::ListTable& MySearches(TPluginTestForm& f) { return *f.cdsMySearches; }
    static brevant::ListTable& PendingPages(TPluginTestForm& f) { return *f.cdsPendingPages; }
    static void CloseListTables(TPluginTestForm& f) { f.CloseListTables(); }
    static brevant::TKLEVRequest& Request(TPluginTestForm& f) { return *f.FKLEVRequest; }

    // The search run and the result browsers.
    static void StartSearchTimers(TPluginTestForm& f) { f.StartSearchTimers(); }
    static void NavigateSearchResults(TPluginTestForm& f) { f.NavigateSearchResults(); }
    static void ResetSearchResults(TPluginTestForm& f) { f.ResetSearchResults(); }
    // One tick of a database's wait timer, through its named handler.
    static void Tick(TPluginTestForm& f, brevant::Website w) { (f.*f.slot(w).handlers.tmrTimer)(); }
    static std::uint32_t WaitTarget(TPluginTestForm& f, brevant::Website w) { return f.SearchWaitTarget(w); }
    // Adding pages and the print view.
    static std::string& ReportName(TPluginTestForm& f) { return f.FReportName; }
    static std::string& MasterPageURL(TPluginTestForm& f) { return f.FMasterPageURL; }
};

// A main form on fake browsers, as the plug-in would create it.
struct FormWithFakes
{
    brevant::FakeBrowserFactory browsers;
    std::unique_ptr<TPluginTestForm> form = std::make_unique<TPluginTestForm>(nullptr, nullptr);
};
