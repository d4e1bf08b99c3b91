// brevant: a small plug-in host, the browser on desktops that have none.
// It shows one top-level window and embeds the plug-in in it.

#include "host/PluginHost.h"
#include "host/PluginLocation.h"
#include "platform/config/Config.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

// The hosted form's size; the window opens big enough to show it whole.
constexpr int kFormWidth = 984;
constexpr int kFormHeight = 840;

} // namespace

int main(int argc, char* argv[])
{
    // Embedded web views need shared GL contexts, chosen before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName("brevant");

    QCommandLineParser parser;
    parser.setApplicationDescription("Brevant Patent Search Tool: hosts the NPBrevant plug-in in a window.");
    parser.addHelpOption();
    QCommandLineOption screenshot("screenshot", "Save a picture of the window to FILE, then quit.", "FILE");
    QCommandLineOption delay(
        "delay", "Milliseconds to wait before the screenshot (default 3000).", "MS", "3000");
    QCommandLineOption page("page", "Show page N of the main tabs after start.", "N");
    parser.addOptions({ screenshot, delay, page });
    parser.process(app);
    const bool batch = parser.isSet(screenshot);

    const brevant::Config& config = brevant::config();
    const QString libraryPath = brevant::LocatePlugin(QString::fromStdString(config.pluginPath));

    QWidget window;
    window.setWindowTitle("Brevant Patent Search Tool");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* area = new QWidget(&window);
    area->setObjectName("pluginArea");
    layout->addWidget(area);
    window.resize(kFormWidth, kFormHeight);

    PluginHost host(area, config.timing);
    if (parser.isSet(page)) {
        bool ok = false;
        const int index = parser.value(page).toInt(&ok);
        QObject::connect(&host, &PluginHost::formShown, &host, [&host, index, ok] {
            auto* tabs = host.hostedForm() == nullptr ? nullptr
                                                      : host.hostedForm()->findChild<QTabWidget*>("tlbrMain");
            if (!ok || tabs == nullptr || index < 0 || index >= tabs->count()) {
                std::fprintf(stderr, "brevant: no main tab page %s\n", qPrintable(QString::number(index)));
                return;
            }
            tabs->setCurrentIndex(index);
        });
    }

    window.show();
    if (!host.start(libraryPath)) {
        std::fprintf(stderr, "brevant: %s\n", qPrintable(host.errorText()));
        if (!batch)
            QMessageBox::critical(&window, "Brevant Patent Search Tool", host.errorText());
        return 1;
    }

    int screenshotResult = 0;
    if (batch) {
        bool ok = false;
        int ms = parser.value(delay).toInt(&ok);
        if (!ok || ms < 0)
            ms = 3000;
        const QString file = parser.value(screenshot);
        QTimer::singleShot(ms, &window, [&window, &screenshotResult, file] {
            if (!window.grab().save(file)) {
                std::fprintf(stderr, "brevant: cannot write the screenshot %s\n", qPrintable(file));
                screenshotResult = 2;
            }
            QApplication::quit();
        });
    }

    const int result = app.exec();
    // The plug-in goes before the window it lives in.
    host.stop();
    return result != 0 ? result : screenshotResult;
}
