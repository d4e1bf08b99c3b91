#pragma once

// Where the host program finds its plug-in library, in a build tree and once
// installed.

#include <QString>

#include <functional>

namespace brevant {

// The library the host loads. A path given by the user (BREVANT_PLUGIN) wins.
// Otherwise NPBrevant.so beside the program, as in a build tree, and then the
// installed plug-in folder, given relative to the program's folder (a package
// puts the program in bin/ and the library in lib/brevant/), so that a copied
// or relocated installation still finds its own library and never another
// one. When neither exists the path beside the program is returned, for the
// error to name.
QString LocatePlugin(const QString& givenPath, const QString& programDir,
    const QString& installedDirFromProgram, const std::function<bool(const QString&)>& exists);

// The same, for this program, with the folder the build configured.
QString LocatePlugin(const QString& givenPath);

} // namespace brevant
