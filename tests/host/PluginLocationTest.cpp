// Where the host looks for its plug-in: build tree, installed layout, override.

#include "host/PluginLocation.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// One lookup: the program's directory, an explicitly given path (empty when none), the files that
// exist, and the path expected back.
struct Case
{
    const char* what;
    const char* programDir;
    const char* given;
    std::set<QString> files;
    const char* expected;
};

// The installed folder is relative to the program's directory: /usr/bin with ../lib/brevant gives
// /usr/lib/brevant.
TEST(PluginLocation, PrefersGivenThenBesideThenInstalledFolder)
{
    const QString installed = "../lib/brevant";
    const Case cases[] = {
        { "given path wins even when missing", "/usr/bin", "/opt/x/NPBrevant.so", { "/usr/bin/NPBrevant.so" },
            "/opt/x/NPBrevant.so" },
        { "build tree: beside the program", "/src/build/bin", "", { "/src/build/bin/NPBrevant.so" },
            "/src/build/bin/NPBrevant.so" },
        { "installed: lib/brevant next to bin", "/usr/bin", "", { "/usr/lib/brevant/NPBrevant.so" },
            "/usr/lib/brevant/NPBrevant.so" },
        { "beside wins over the installed folder", "/usr/bin", "",
            { "/usr/bin/NPBrevant.so", "/usr/lib/brevant/NPBrevant.so" }, "/usr/bin/NPBrevant.so" },
        { "nothing found: the error names the path beside", "/usr/bin", "", {}, "/usr/bin/NPBrevant.so" },
    };
    // The existence check only looks in c.files, so no file on disk is touched.
    for (const Case& c : cases) {
        const QString found
            = brevant::LocatePlugin(QString::fromLatin1(c.given), QString::fromLatin1(c.programDir),
                installed, [&c](const QString& path) { return c.files.count(path) > 0; });
        EXPECT_EQ(found.toStdString(), c.expected) << c.what;
    }
}

// The relative folder is resolved from the program's own directory: /tmp/root/usr/bin gives
// /tmp/root/usr/lib/brevant, even though /usr/lib/brevant/NPBrevant.so exists too.
TEST(PluginLocation, RelocatedInstallationFindsItsOwnLibrary)
{
    const std::set<QString> files { "/tmp/root/usr/lib/brevant/NPBrevant.so",
        "/usr/lib/brevant/NPBrevant.so" };
    const QString found = brevant::LocatePlugin(
        {}, "/tmp/root/usr/bin", "../lib/brevant", [&files](const QString& p) { return files.count(p) > 0; });
    EXPECT_EQ(found.toStdString(), "/tmp/root/usr/lib/brevant/NPBrevant.so");
}

} // namespace
