// The Resources and Help tabs: the translator, the dictionary and the maker's
// help documents, each in a browser with a progress bar above it.

#include "ui/KLEVForm.h"

#include "platform/browser/WebBrowser.h"
#include "platform/config/Config.h"
#include "ui/widgets/BrowserHost.h"

#include <QProgressBar>
#include <QPushButton>

namespace {

QUrl HelpDocument(const char* path)
{
    return QUrl(QString::fromStdString(brevant::config().helpUrl) + QLatin1String(path));
}

} // namespace

void TPluginTestForm::BindResourcePageHandlers()
{
    BindHandler(
        ui.btnOrvandelSearchManuals, &QPushButton::clicked, &TPluginTestForm::btnOrvandelSearchManualsClick);
    BindHandler(ui.btnOrvandelArticles, &QPushButton::clicked, &TPluginTestForm::btnOrvandelArticlesClick);
    BindHandler(ui.btnGoBackGoogleTranslator, &QPushButton::clicked,
        &TPluginTestForm::btnGoBackGoogleTranslatorClick);
    BindHandler(ui.btnGoBackTheFreeDictionary, &QPushButton::clicked,
        &TPluginTestForm::btnGoBackTheFreeDictionaryClick);

    const struct
    {
        BrowserHost* host;
        void (TPluginTestForm::*handler)(int, int);
    } progress[] = {
        { ui.wbGoogleTranslator, &TPluginTestForm::wbGoogleTranslatorProgressChange },
        { ui.wbTheFreeDictionary, &TPluginTestForm::wbTheFreeDictionaryProgressChange },
        { ui.wbHelp, &TPluginTestForm::wbHelpProgressChange },
    };
    // A browser is made on first use; binding its event then keeps the
    // engine from starting at start-up.
    for (const auto& p : progress) {
        if (p.host->hasBrowser())
            BindHandler(p.host->browser(), &brevant::WebBrowser::progressChange, p.handler);
        else
            connect(p.host, &BrowserHost::browserCreated, this,
                [this, handler = p.handler](brevant::WebBrowser* browser) {
                    BindHandler(browser, &brevant::WebBrowser::progressChange, handler);
                });
    }
}

void TPluginTestForm::btnOrvandelSearchManualsClick()
{
    ui.wbHelp->browser()->navigate(HelpDocument("/images/stories/Patent_Search_Manual.pdf"));
}

void TPluginTestForm::btnOrvandelArticlesClick()
{
    ui.wbHelp->browser()->navigate(HelpDocument("/content/view/69/29/"));
}

void TPluginTestForm::btnGoBackGoogleTranslatorClick()
{
    ui.wbGoogleTranslator->browser()->goBack();
}

void TPluginTestForm::btnGoBackTheFreeDictionaryClick()
{
    ui.wbTheFreeDictionary->browser()->goBack();
}

void TPluginTestForm::ShowBrowserProgress(QProgressBar* Bar, int Progress, int ProgressMax)
{
    Bar->setMaximum(ProgressMax);
    Bar->setValue(Progress);
}
