#pragma once

// One patent database's share of the main form: its row of the database
// table, the widgets that exist once per database and the form's fields that
// hold its page state. The form fills five of these at start-up, indexed by
// website id; the per-database handlers of the form are one-line delegates
// into one routine that takes the slot, so that the logic of a timer tick, a
// completed document or an added page is written once.

#include "search/Databases.h"

#include <cstdint>
#include <string>

class BrowserHost;
class CaptionPanel;
class LogoView;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QUrl;
class QWidget;
class TPluginTestForm;

struct DatabaseSlot
{
    const brevant::Database& database;

    // The wait for the database's results: countdown timer and counter, and
    // the floating wait panel with its logo, labels and progress bar.
    QTimer* tmr;
    std::int32_t& FCounter;
    CaptionPanel* pnl;
    LogoView* wbLogo;
    QLabel* lblInfo;
    QLabel* lblTime;
    QProgressBar* prgInfo;

    // The result tab: its page in pgcResults, the browser, the page-load
    // progress bar and the button bar.
    QWidget* tb;
    BrowserHost* wb;
    QProgressBar* prg;
    QPushButton* btnAddPageToReport;
    QPushButton* btnGoBack;
    QPushButton* btnRefresh;
    QPushButton* btnFindText;

    // What adding the shown page sends: its address, number and title.
    std::string& FURL;
    std::string& FPatNo;
    std::string& FPatentTitle;
    // Whether the current navigation goes back to FURL; the two USPTO
    // databases only, null for the others.
    bool* FPreviousURL;

    // The form's named handlers of this database, for binding them to the
    // widgets' signals in one loop.
    struct Handlers
    {
        void (TPluginTestForm::*tmrTimer)();
        void (TPluginTestForm::*wbBeforeNavigate2)(const QUrl& url);
        void (TPluginTestForm::*wbDocumentComplete)(const QUrl& url);
        void (TPluginTestForm::*wbProgressChange)(int progress, int progressMax);
        void (TPluginTestForm::*btnAddPageToReportClick)();
        void (TPluginTestForm::*btnGoBackClick)();
        void (TPluginTestForm::*btnRefreshClick)();
        void (TPluginTestForm::*btnFindTextClick)();
    } handlers;

    brevant::Website website() const { return database.website; }
};
