#include "platform/browser/BrowserProfile.h"

#include <QByteArray>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace brevant {

namespace {
void choosePageProcesses()
{
    // One page process per site: a page that crashes, is killed or runs out
    // of memory takes only its own site's views with it, and a hostile page
    // shares no process with another site's pages. Views of one site share
    // its process, so fourteen views do not cost fourteen processes. Without
    // --site-per-process the engine puts every site it does not isolate into
    // one shared process: five result sites die together. Must happen before
    // the engine starts; a model given explicitly (for measuring) is kept.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--process-per-site") || flags.contains("--site-per-process"))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    flags += "--site-per-process --process-per-site";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

// Once the engine has started it registers clean-up with the application
// object; its libraries must then stay loaded until that object goes, even if
// the plug-in library that brought them in is unloaded first.
void pinEngineLibraries()
{
#ifndef _WIN32
    for (const char* name : { "libQt6WebEngineCore.so.6", "libQt6WebEngineWidgets.so.6" })
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

// The HTTP cache is kept in memory, with room for the pages of a few searches.
// The tool empties it before every search, and a cache in memory can be
// emptied at once and completely (see clearBrowserCache).
constexpr int kHttpCacheBytes = 32 * 1024 * 1024;

QWebEngineProfile*& profileSlot()
{
    static QWebEngineProfile* profile = nullptr;
    return profile;
}

} // namespace

QWebEngineProfile* browserProfile()
{
    QWebEngineProfile*& profile = profileSlot();
    if (!profile) {
        choosePageProcesses();
        pinEngineLibraries();
        profile = new QWebEngineProfile(QStringLiteral("Brevant"));
        QWebEngineSettings* s = profile->settings();
        // Plug-ins and the PDF viewer are for the views of documents only,
        // which turn them on for their own page (ViewPage).
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setHttpCacheMaximumSize(kHttpCacheBytes);
    }
    return profile;
}

void clearBrowserCache()
{
    // The profile opens its network side afresh, synchronously, whenever the
    // cache's size changes, and a new cache in memory starts empty: a clear
    // that is complete before the next page is asked for. The engine's own
    // clear finishes in the background and only then opens the network side
    // afresh, cutting off every load in flight at that moment; those pages
    // never complete. A search starts its five loads right after the clear.
    QWebEngineProfile* profile = browserProfile();
    profile->setHttpCacheMaximumSize(
        profile->httpCacheMaximumSize() == kHttpCacheBytes ? kHttpCacheBytes - 1 : kHttpCacheBytes);
}

void releaseBrowserProfile()
{
    delete profileSlot();
    profileSlot() = nullptr;
}

} // namespace brevant
