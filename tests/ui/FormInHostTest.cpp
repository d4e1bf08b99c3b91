// The real form in the real host, on a virtual X display: it must come up on
// its first page, drawn in full, and the host must end cleanly.

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool Bluish(QRgb c)
{
    return qBlue(c) > qRed(c) + 40 && qBlue(c) > 100;
}

struct HostRun
{
    QImage image;
    QString err;
    int exitCode = -1;
    bool crashed = true;
};

HostRun RunHost(const QStringList& extraArgs)
{
    HostRun run;
    QTemporaryDir dir;
    const QString shot = dir.filePath("form.png");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BREVANT_TIMING", "1");
    // Resource pages that answer at once, without the outside world.
    env.insert("BREVANT_TRANSLATOR_URL", "http://127.0.0.1:9/");
    env.insert("BREVANT_DICTIONARY_URL", "http://127.0.0.1:9/");
    env.remove("QT_QPA_PLATFORM"); // a real X display this time
    QProcess host;
    host.setProcessEnvironment(env);
    host.start("xvfb-run",
        QStringList { "-a", qEnvironmentVariable("BREVANT_BIN_DIR") + "/brevant", "--screenshot", shot,
            "--delay", "1500" }
            + extraArgs);
    if (!host.waitForStarted(30000) || !host.waitForFinished(150000))
        return run;
    run.err = QString::fromLocal8Bit(host.readAllStandardError());
    run.crashed = host.exitStatus() != QProcess::NormalExit;
    run.exitCode = host.exitCode();
    run.image = QImage(shot);
    return run;
}

TEST(HostUnderXvfb, FormComesUpOnSearchPatentsAndTheHostEndsCleanly)
{
    const HostRun run = RunHost({});
    const std::string err = run.err.toStdString();
    EXPECT_FALSE(run.crashed) << err;
    EXPECT_EQ(run.exitCode, 0) << err;
    EXPECT_TRUE(run.err.contains("form shown")) << err;

    const QImage& image = run.image;
    ASSERT_FALSE(image.isNull()) << err;
    ASSERT_GE(image.width(), 984);
    ASSERT_GE(image.height(), 840);
    // The caption strip across the top, and the search button of the first
    // page: the tool's own form, on its first page.
    EXPECT_TRUE(Bluish(image.pixel(5, 5)));
    EXPECT_TRUE(Bluish(image.pixel(970, 20)));
    EXPECT_TRUE(Bluish(image.pixel(720, 425)));
    EXPECT_FALSE(Bluish(image.pixel(500, 720)));
}

} // namespace

// A page with a browser starts the engine; the host must still end cleanly
// when it unloads the plug-in before its application object goes.
TEST(HostUnderXvfb, HostEndsCleanlyAfterABrowserPageWasShown)
{
    const HostRun run = RunHost({ "--page", "4" });
    const std::string err = run.err.toStdString();
    EXPECT_FALSE(run.crashed) << err;
    EXPECT_EQ(run.exitCode, 0) << err;
    ASSERT_FALSE(run.image.isNull()) << err;
    EXPECT_TRUE(Bluish(run.image.pixel(5, 5)));
}
