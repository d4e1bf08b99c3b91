#include "platform/browser/BrowserProfile.h"

#include <QByteArray>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace brevant {

namespace {
void shareRendererProcesses()
{
    // Pages of one site share a renderer process; fourteen browsers would
    // otherwise cost a renderer each. Must happen before the engine starts.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--process-per-site")) {
        if (!flags.isEmpty())
            flags += ' ';
        flags += "--process-per-site";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}
} // namespace

QWebEngineProfile* browserProfile()
{
    // Never freed: pages may still exist while the application object goes
    // away at library unload, and a profile must outlive its pages.
    static QWebEngineProfile* profile = [] {
        shareRendererProcesses();
        auto* p = new QWebEngineProfile(QStringLiteral("Brevant"));
        QWebEngineSettings* s = p->settings();
        s->setAttribute(QWebEngineSettings::PluginsEnabled, true);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        return p;
    }();
    return profile;
}

} // namespace brevant
