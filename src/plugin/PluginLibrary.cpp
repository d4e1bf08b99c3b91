#include "plugin/PluginLibrary.h"

#include "plugin/NPPlugin.h"
#include "plugin/NPSubCls.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <stdexcept>
#include <vector>

#ifndef _WIN32
#include <xcb/xcb.h>
#endif

namespace brevant::plugin {
namespace {

struct LibraryState
{
    TPlugins* registry = nullptr;
    QApplication* ownedApplication = nullptr;
    // The application object keeps (and edits) its command line while it lives.
    int argc = 0;
    std::vector<char*> argv;
    std::vector<QPointer<QWidget>> forms;
};

LibraryState& state()
{
    // Never destroyed by the C++ runtime: Unload() frees what it holds, at a
    // moment chosen by the library's unload hook, not by static order.
    static LibraryState* s = new LibraryState;
    return *s;
}

} // namespace

TPlugins& Registry()
{
    LibraryState& s = state();
    if (s.registry == nullptr)
        s.registry = new TPlugins;
    return *s.registry;
}

namespace {

#ifndef _WIN32
// The toolkit ends the whole process when its X11 platform finds no display;
// inside a browser that must be an error of the plug-in instead.
void requireXDisplay()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    if (!ok)
        throw std::runtime_error("The browser embeds through X11, but no X display can be reached");
}
#endif

} // namespace

QObject* ApplicationObject(Platform platform)
{
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        if (qobject_cast<QApplication*>(existing) == nullptr)
            throw std::runtime_error("The host's application object cannot show forms");
        return existing;
    }
    static char name[] = "NPBrevant";
    static char platformOption[] = "-platform";
    static char xcb[] = "xcb";
    LibraryState& s = state();
    s.argv = { name };
#ifndef _WIN32
    if (platform == Platform::X11) {
        requireXDisplay();
        s.argv.insert(s.argv.end(), { platformOption, xcb });
    }
#else
    (void)platform;
    (void)platformOption;
    (void)xcb;
#endif
    s.argc = static_cast<int>(s.argv.size());
    s.argv.push_back(nullptr);
    // Embedded web views need shared GL contexts, chosen before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    s.ownedApplication = new QApplication(s.argc, s.argv.data());
    return s.ownedApplication;
}

void AdoptForm(QWidget* form)
{
    if (form != nullptr)
        state().forms.emplace_back(form);
}

void Unload()
{
    LibraryState& s = state();
    // Windows still subclassed by live instances would call into unloaded code.
    TSubclassedPlugin::DetachAllWindows();
    if (s.registry != nullptr) {
        delete s.registry;
        s.registry = nullptr;
    }
    // Widgets may only be freed while an application object exists; at
    // process exit the host's may already be gone, and then so is the need.
    if (QCoreApplication::instance() != nullptr) {
        for (auto it = s.forms.rbegin(); it != s.forms.rend(); ++it)
            delete it->data();
        // Objects the forms handed to deleteLater may be of this library's
        // classes: their destructors must run while its code is still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    s.forms.clear();
    if (s.ownedApplication != nullptr) {
        delete s.ownedApplication;
        s.ownedApplication = nullptr;
    }
}

} // namespace brevant::plugin
