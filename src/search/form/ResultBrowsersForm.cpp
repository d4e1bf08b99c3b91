// The form's side of the five result browsers: their navigation events and
// the Go Back, Refresh Page and Find Text buttons of each result tab.

#include "ui/KLEVForm.h"

#include "platform/browser/WebBrowser.h"
#include "ui/widgets/BrowserHost.h"

#include <QPushButton>

void TPluginTestForm::BindResultBrowserHandlers()
{
    for (DatabaseSlot& s : databaseSlots()) {
        BindHandler(s.btnGoBack, &QPushButton::clicked, s.handlers.btnGoBackClick);
        BindHandler(s.btnRefresh, &QPushButton::clicked, s.handlers.btnRefreshClick);
        BindHandler(s.btnFindText, &QPushButton::clicked, s.handlers.btnFindTextClick);
        // A browser is made on first use; its events are bound then, so
        // binding them does not start a browser engine at start-up.
        if (s.wb->hasBrowser())
            BindBrowserEvents(s, s.wb->browser());
        else
            connect(s.wb, &BrowserHost::browserCreated, this,
                [this, &s](brevant::WebBrowser* browser) { BindBrowserEvents(s, browser); });
    }
}

void TPluginTestForm::BindBrowserEvents(DatabaseSlot& s, brevant::WebBrowser* browser)
{
    BindHandler(browser, &brevant::WebBrowser::beforeNavigate, s.handlers.wbBeforeNavigate2);
    BindHandler(browser, &brevant::WebBrowser::documentComplete, s.handlers.wbDocumentComplete);
    BindHandler(browser, &brevant::WebBrowser::progressChange, s.handlers.wbProgressChange);
}

// Filled by the result browsers' work.
void TPluginTestForm::ResultBeforeNavigate(DatabaseSlot& /*s*/, const QUrl& /*URL*/) { }
void TPluginTestForm::ResultDocumentComplete(DatabaseSlot& /*s*/, const QUrl& /*URL*/) { }
void TPluginTestForm::ResultProgressChange(DatabaseSlot& /*s*/, int /*Progress*/, int /*ProgressMax*/) { }
void TPluginTestForm::ResultGoBack(DatabaseSlot& /*s*/) { }
void TPluginTestForm::ResultRefresh(DatabaseSlot& /*s*/) { }
void TPluginTestForm::FindTextInBrowser(BrowserHost* /*Browser*/) { }
