#pragma once

// What the library holds from load to unload: the registry, the toolkit's
// application object when the host has none, and the forms that object owns.

class QObject;
class QWidget;
class TPlugins;

namespace brevant::plugin {

// The registry, created on first use.
TPlugins& Registry();

// Which of the toolkit's platforms an application object the library makes
// runs on: the process's choice, or X11 for a browser that embeds through
// XEmbed (its windows are X windows, whatever else the desktop offers).
enum class Platform { Default, X11 };

// The toolkit's application object. When the process has none, the library
// creates a QApplication on the calling thread (the browser's main thread, so
// that the toolkit's timers and events run on the browser's main loop) and
// owns it until unload. Throws when the process has an application object
// that cannot hold widgets, or when X11 is asked for and no X display can be
// reached (the toolkit would end the process instead).
QObject* ApplicationObject(Platform platform = Platform::Default);

// Hands a form to the application side: the library frees it at unload if
// its instance (or its parent widget) has not freed it before.
void AdoptForm(QWidget* form);

// Library unload: frees the forms, the registry with every entry, and the
// application object if the library made it. Safe to call more than once.
void Unload();

} // namespace brevant::plugin
