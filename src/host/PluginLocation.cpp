#include "host/PluginLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace brevant {

namespace {
const QString kLibraryName = QStringLiteral("NPBrevant.so");
}

QString LocatePlugin(const QString& givenPath, const QString& programDir,
    const QString& installedDirFromProgram, const std::function<bool(const QString&)>& exists)
{
    if (!givenPath.isEmpty())
        return givenPath;
    const QDir dir(programDir);
    const QString beside = dir.filePath(kLibraryName);
    if (exists(beside) || installedDirFromProgram.isEmpty())
        return beside;
    const QString installed = QDir::cleanPath(dir.filePath(installedDirFromProgram + '/' + kLibraryName));
    return exists(installed) ? installed : beside;
}

QString LocatePlugin(const QString& givenPath)
{
    // applicationDirPath() follows symbolic links to the program itself, so
    // a link in another folder still finds the installation it points into.
    return LocatePlugin(givenPath, QCoreApplication::applicationDirPath(),
        QStringLiteral(BREVANT_PLUGIN_DIR_FROM_PROGRAM),
        [](const QString& path) { return QFileInfo(path).isFile(); });
}

} // namespace brevant
