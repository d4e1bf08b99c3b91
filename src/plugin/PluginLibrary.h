#pragma once

// What the library holds from load to unload: the registry, the toolkit's
// application object when the host has none, and the forms that object owns.

class QObject;
class QWidget;
class TPlugins;

namespace brevant::plugin {

// The registry, created on first use.
TPlugins& Registry();

// The toolkit's application object. When the process has none, the library
// creates a QApplication and owns it until unload. Throws when the process
// has an application object that cannot hold widgets.
QObject* ApplicationObject();

// Hands a form to the application side: it lives until the library unloads
// (or until its parent widget goes first).
void AdoptForm(QWidget* form);

// Library unload: frees the forms, the registry with every entry, and the
// application object if the library made it. Safe to call more than once.
void Unload();

} // namespace brevant::plugin
