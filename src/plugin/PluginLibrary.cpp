#include "plugin/PluginLibrary.h"

#include "plugin/NPPlugin.h"
#include "plugin/NPSubCls.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <stdexcept>
#include <vector>

namespace brevant::plugin {
namespace {

struct LibraryState
{
    TPlugins* registry = nullptr;
    QApplication* ownedApplication = nullptr;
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

QObject* ApplicationObject()
{
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        if (qobject_cast<QApplication*>(existing) == nullptr)
            throw std::runtime_error("The host's application object cannot show forms");
        return existing;
    }
    static int argc = 1;
    static char name[] = "NPBrevant";
    static char* argv[] = { name, nullptr };
    // Embedded web views need shared GL contexts, chosen before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    state().ownedApplication = new QApplication(argc, argv);
    return state().ownedApplication;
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
