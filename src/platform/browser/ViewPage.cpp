#include "platform/browser/ViewPage.h"

#include <QWebEngineSettings>

namespace brevant {

ViewPage::ViewPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
    setShowsDocuments(false);
    // Schemes the engine does not handle itself (mailto:, a custom one) would
    // go to the desktop's handler; navigations the rules refuse never get
    // that far, and this stops those the engine hands out without asking.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

void ViewPage::setShowsDocuments(bool on)
{
    rules_.documents = on;
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::PluginsEnabled, on);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, on);
    // A view of web pages shows no local files, so nothing local may reach
    // file: addresses from it either.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, on);
}

bool ViewPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    if (!mayNavigate(url, isMainFrame, rules_))
        return false;
    if (isMainFrame && mainFrameNavigation_)
        mainFrameNavigation_(url);
    return true;
}

} // namespace brevant
