// brevant: a small plug-in host, the browser on desktops that have none.
// It shows one top-level window and embeds the plug-in in it.

#include "host/PluginHost.h"
#include "host/PluginLocation.h"
#include "host/XEmbedWindow.h"
#include "platform/config/Config.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

// The hosted form's size; the window opens big enough to show it whole.
constexpr int kFormWidth = 984;
constexpr int kFormHeight = 840;

// Ends the event loop at once. The toolkit's quit() first closes every
// top-level widget and gives up when one refuses; a form inside an X window
// the toolkit does not own is such a widget (its window has a parent and
// cannot be closed on its own).
void leave()
{
    QCoreApplication::exit(0);
}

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
    QCommandLineOption xembed("xembed",
        "Host the plug-in as an X11 browser does: in an X window of the host's own, embedded through "
        "XEmbed.");
    parser.addOptions({ screenshot, delay, page, xembed });
    parser.process(app);
    const bool batch = parser.isSet(screenshot);
    const QString title = QStringLiteral("Brevant Patent Search Tool");

    const brevant::Config& config = brevant::config();
    const QString libraryPath = brevant::LocatePlugin(QString::fromStdString(config.pluginPath));

    // Either a widget of the toolkit, whose window the plug-in finds in the
    // window table, or an X window the toolkit does not know.
    QWidget window;
    std::unique_ptr<XEmbedWindow> xwindow;
    std::unique_ptr<PluginHost> hostOwner;
    if (parser.isSet(xembed)) {
        auto refuse = [&](const QString& text) {
            std::fprintf(stderr, "brevant: %s\n", qPrintable(text));
            if (!batch && QGuiApplication::platformName() != QLatin1String("offscreen"))
                QMessageBox::critical(nullptr, title, text);
            return 1;
        };
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return refuse(QStringLiteral("--xembed needs an X11 display"));
        try {
            xwindow = std::make_unique<XEmbedWindow>(title, kFormWidth, kFormHeight);
        } catch (const std::exception& e) {
            return refuse(QString::fromLocal8Bit(e.what()));
        }
        QObject::connect(xwindow.get(), &XEmbedWindow::closeRequested, &app, [] { leave(); });
        hostOwner = std::make_unique<PluginHost>(xwindow.get(), config.timing);
    } else {
        window.setWindowTitle(title);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* area = new QWidget(&window);
        area->setObjectName("pluginArea");
        layout->addWidget(area);
        window.resize(kFormWidth, kFormHeight);
        hostOwner = std::make_unique<PluginHost>(area, config.timing);
    }
    PluginHost& host = *hostOwner;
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

    if (xwindow)
        xwindow->show();
    else
        window.show();
    if (!host.start(libraryPath)) {
        std::fprintf(stderr, "brevant: %s\n", qPrintable(host.errorText()));
        if (!batch)
            QMessageBox::critical(xwindow ? nullptr : &window, title, host.errorText());
        return 1;
    }

    int screenshotResult = 0;
    if (batch) {
        bool ok = false;
        int ms = parser.value(delay).toInt(&ok);
        if (!ok || ms < 0)
            ms = 3000;
        const QString file = parser.value(screenshot);
        QTimer::singleShot(ms, &window, [&window, &xwindow, &screenshotResult, file] {
            // In an X window the picture is what the X server shows there.
            const QImage picture = xwindow ? xwindow->grab() : window.grab().toImage();
            if (!picture.save(file)) {
                std::fprintf(stderr, "brevant: cannot write the screenshot %s\n", qPrintable(file));
                screenshotResult = 2;
            }
            leave();
        });
    }

    const int result = app.exec();
    // The plug-in goes before the window it lives in.
    host.stop();
    xwindow.reset();
    return result != 0 ? result : screenshotResult;
}
