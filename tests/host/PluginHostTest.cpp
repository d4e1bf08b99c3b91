// The host program: its NPAPI driving in-process, and the real program.

#include "host/PluginHost.h"
#include "HostApplication.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The directory of the built programs and libraries, read from BREVANT_BIN_DIR; every path below
// is that directory with a file name appended.
QString binDir()
{
    return QString::fromLocal8Bit(std::getenv("BREVANT_BIN_DIR"));
}

// SetUpTestSuite runs once before the suite's tests, so the shared QApplication exists before any
// widget or PluginHost is made.
class Host : public testing::Test
{
protected:
    static void SetUpTestSuite() { brevant::test::EnsureHostApplication(); }
};

// Runs the host program; the platform comes from the test environment unless given.
struct HostRun
{
    // The process's own code after a normal exit, -1 when it had to be killed after the 90 s wait,
    // -2 when it ended abnormally.
    int exitCode;
    QString stderrText;
};

// Copies the calling environment, drops every name in unset, then applies each "NAME=value" in
// set, so a variable can be both removed and given a new value.
HostRun runHost(const QStringList& args, const QString& program, const QStringList& unset = {},
    const QStringList& set = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : unset)
        env.remove(name);
    // Splits at the first '=': "A=b=c" sets A to "b=c".
    for (const QString& assignment : set)
        env.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
    p.setProcessEnvironment(env);
    p.start(program, args);
    // After a timeout the process is killed and waited for once more, so its stderr up to that
    // point can still be returned.
    if (!p.waitForFinished(90000)) {
        p.kill();
        p.waitForFinished();
        return { -1, QString::fromLocal8Bit(p.readAllStandardError()) };
    }
    // An exit code read after a crash means nothing, hence -2 in that case.
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2,
        QString::fromLocal8Bit(p.readAllStandardError()) };
}

} // namespace

// The form follows each resize of the area at once: the geometry is checked right after resize()
// with no event loop run in between.
TEST_F(Host, FormFillsTheWindowAndFollowsItsSize)
{
    QWidget area;
    area.resize(984, 840);
    PluginHost host(&area, false);
    area.show();
    ASSERT_TRUE(host.start(binDir() + "/NPBrevant.so")) << host.errorText().toStdString();
    QPointer<QWidget> form = host.hostedForm();
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->geometry(), QRect(0, 0, 984, 840));
    EXPECT_TRUE(form->isVisible());
    area.resize(1200, 700);
    EXPECT_EQ(form->geometry(), QRect(0, 0, 1200, 700));
    area.resize(300, 200);
    EXPECT_EQ(form->geometry(), QRect(0, 0, 300, 200));
    host.stop();
    // QPointer turns null when the form is deleted, which shows that stop() freed it.
    EXPECT_TRUE(form.isNull()) << "unloading the library frees its form";
}

// Before the area is shown the host has no form; showing the area is what brings it.
TEST_F(Host, WindowArrivesWhenTheAreaIsShown)
{
    QWidget area;
    area.resize(640, 480);
    PluginHost host(&area, false);
    ASSERT_TRUE(host.start(binDir() + "/NPBrevant.so"));
    EXPECT_EQ(host.hostedForm(), nullptr);
    area.show();
    ASSERT_NE(host.hostedForm(), nullptr);
    EXPECT_EQ(host.hostedForm()->geometry(), QRect(0, 0, 640, 480));
}

// The error text names the path that failed, and a library that loads but is no plug-in gets a
// message of its own.
TEST_F(Host, UnusableLibrariesAreExplained)
{
    QWidget area;
    PluginHost host(&area, false);
    EXPECT_FALSE(host.start("/nonexistent/NPBrevant.so"));
    EXPECT_TRUE(host.errorText().contains("/nonexistent/NPBrevant.so")) << host.errorText().toStdString();

    const QString notAPlugin = binDir() + "/libbrevant_window.so";
    EXPECT_FALSE(host.start(notAPlugin));
    EXPECT_TRUE(host.errorText().contains("not an NPAPI plug-in")) << host.errorText().toStdString();
}

// BREVANT_PLUGIN sends the program to a missing library: it must fail with exit code 1, say which
// file, and write no screenshot.
TEST_F(Host, ProgramReportsAMissingLibraryAndFails)
{
    QTemporaryDir dir;
    const HostRun run = runHost({ "--screenshot", dir.filePath("shot.png"), "--delay", "0" },
        binDir() + "/brevant", {}, { "BREVANT_PLUGIN=/nonexistent/NPBrevant.so" });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stderrText.contains("Cannot load the plug-in library /nonexistent/NPBrevant.so"))
        << run.stderrText.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("shot.png")));
}

// xvfb-run -a picks a free display and -s passes the screen size to the server; QT_QPA_PLATFORM is
// removed so the program uses that display, and BREVANT_TIMING=1 makes it write the "form shown"
// line checked below.
TEST_F(Host, ProgramUnderX11TakesAScreenshotAndExitsCleanly)
{
    QTemporaryDir dir;
    const QString shot = dir.filePath("shot.png");
    const HostRun run = runHost({ "-a", "-s", "-screen 0 1280x1024x24", binDir() + "/brevant", "--screenshot",
                                    shot, "--delay", "1500", "--page", "0" },
        "xvfb-run", { "QT_QPA_PLATFORM" }, { "BREVANT_TIMING=1" });
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    QImage image(shot);
    ASSERT_FALSE(image.isNull()) << run.stderrText.toStdString();
    EXPECT_GE(image.width(), 984);
    EXPECT_GE(image.height(), 840);
    EXPECT_TRUE(run.stderrText.contains("form shown")) << run.stderrText.toStdString();
}

// As an X11 browser hosts it: the form is drawn inside an X window of the
// host's own; the picture is what the X server shows in that window. A page
// with a web view changes how the form draws (OpenGL); the form stays inside.
TEST_F(Host, ProgramInXEmbedModeShowsTheFormInsideItsXWindow)
{
    // Blue must exceed red by more than 40 and be above 100: (30, 60, 200) passes, grey (128, 128,
    // 128) does not.
    auto bluish = [](QRgb c) { return qBlue(c) > qRed(c) + 40 && qBlue(c) > 100; };
    for (const QString& page : { QStringLiteral("0"), QStringLiteral("4") }) {
        QTemporaryDir dir;
        const QString shot = dir.filePath("shot.png");
        // Pages "0" and "4" are both run; the two service addresses point at the local machine.
        const HostRun run = runHost({ "-a", "-s", "-screen 0 1280x1024x24", binDir() + "/brevant", "--xembed",
                                        "--screenshot", shot, "--delay", "2500", "--page", page },
            "xvfb-run", { "QT_QPA_PLATFORM" },
            { "BREVANT_TIMING=1", "BREVANT_TRANSLATOR_URL=http://127.0.0.1:9/",
                "BREVANT_DICTIONARY_URL=http://127.0.0.1:9/" });
        const std::string err = run.stderrText.toStdString();
        EXPECT_EQ(run.exitCode, 0) << "page " << page.toStdString() << ": " << err;
        EXPECT_TRUE(run.stderrText.contains("form shown")) << err;
        QImage image(shot);
        ASSERT_FALSE(image.isNull()) << err;
        // In XEmbed mode the picture is exactly the 984x840 window, and both corners sampled near
        // its top must be bluish.
        EXPECT_EQ(image.size(), QSize(984, 840));
        EXPECT_TRUE(bluish(image.pixel(5, 5))) << "page " << page.toStdString();
        EXPECT_TRUE(bluish(image.pixel(970, 20))) << "page " << page.toStdString();
    }
}

// Run without xvfb-run, so the program gets the test's own environment; it must refuse --xembed
// with exit code 1.
TEST_F(Host, XEmbedModeNeedsAnX11Display)
{
    QTemporaryDir dir;
    const HostRun run = runHost(
        { "--xembed", "--screenshot", dir.filePath("shot.png"), "--delay", "0" }, binDir() + "/brevant");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stderrText.contains("--xembed needs an X11 display")) << run.stderrText.toStdString();
}
