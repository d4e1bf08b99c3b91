// brevant-screenshots: takes the README's pictures of the tool. It hosts the
// plug-in as brevant does and goes through the tool as a new user would:
// registers, logs in, searches the five databases, adds result pages to two
// reports, waits until the report service has captured them, opens a report
// in the print view and looks at the settings. Run it through
// tools/screenshots.sh, which starts the report service and the local
// database pages it needs.

#include "FormDriver.h"
#include "host/PluginHost.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

constexpr int kFormWidth = 984;
constexpr int kFormHeight = 840;

const QString kFirstname = QStringLiteral("Christopher");
const QString kLastname = QStringLiteral("Vandenberghe");
const QString kUsername = QStringLiteral("c.vandenberghe@example.com");
const QString kPassword = QStringLiteral("axial-flux-2009");

// One result page to add: the browser, the link to follow on its result list
// and its Add Page To Report button.
struct PageToAdd
{
    const char* tab;
    const char* browser;
    const char* link;
    const char* addButton;
    const char* report;
};

// Answers a dialog of the form by clicking one of its buttons, after typing
// into its text field when text is given.
void AnswerDialog(QWidget* dialog, const char* button, const QString& text = QString())
{
    if (!text.isNull()) {
        auto* edit = dialog->findChild<QLineEdit*>();
        if (edit == nullptr)
            throw StepFailed(QStringLiteral("the dialog has no text field"));
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    auto* b = dialog->findChild<QPushButton*>(QString::fromLatin1(button));
    if (b == nullptr)
        throw StepFailed(QStringLiteral("the dialog has no button %1").arg(QString::fromLatin1(button)));
    QTest::mouseClick(b, Qt::LeftButton);
}

class Tour
{
public:
    Tour(QWidget* window, QWidget* form, QDir out)
        : window_(window)
        , d_(form)
        , out_(std::move(out))
    { }

    void run()
    {
        registerAndLogIn();
        search();
        addPages();
        waitForCaptures();
        printReport();
        settings();
    }

private:
    void shot(const char* name)
    {
        QTest::qWait(300);
        SaveShot(window_, out_.filePath(QString::fromLatin1(name)));
    }

    void say(const QString& text) { std::printf("%s\n", qPrintable(text)); }

    void registerAndLogIn()
    {
        d_.openTab("tlbrMain", "tbRegister");
        d_.type("edtRegisterFirstname", kFirstname);
        d_.type("edtRegisterLastname", kLastname);
        d_.type("edtRegisterUsername", kUsername);
        d_.type("edtRegisterPassword", kPassword);
        d_.type("edtRegisterConfirmPassword", kPassword);
        d_.tick("chbkDisclaimer");
        d_.click("btnRegister");
        say("register: " + d_.acknowledgeMessage());

        // Registering logs the account in, but only a login opens the
        // report buttons: log out and in again.
        auto* tabs = d_.control<QTabWidget>("tlbrMain");
        const auto loggedIn = [&] { return tabs->isTabVisible(tabs->indexOf(d_.control("tbLogout"))); };
        if (loggedIn()) {
            auto* bar = tabs->tabBar();
            const int logout = tabs->indexOf(d_.control("tbLogout"));
            FormDriver::AnswerDialogsWhile(
                [&] { QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(logout).center()); },
                [](QWidget* dialog) { AnswerDialog(dialog, "btnYes"); });
            d_.acknowledgeMessage();
        }
        d_.openTab("tlbrMain", "tbLogin");
        d_.type("edtLoginUsername", kUsername);
        d_.type("edtLoginPassword", kPassword);
        d_.click("btnLogin");
        say("login: " + d_.acknowledgeMessage());
        if (!loggedIn())
            throw StepFailed(QStringLiteral("the login did not succeed"));
    }

    void search()
    {
        d_.openTab("tlbrMain", "tbSearchPatents");
        d_.type("edtTitle", QStringLiteral("(motor or generator) and axial"));
        d_.type("edtAbstract", QStringLiteral("stator and cool*"));
        d_.click("btnSelectAll");
        shot("search.png");

        d_.click("btnPerformSearch");
        const char* panels[]
            = { "pnlEspaceNet", "pnlGooglePatents", "pnlUSPTO", "pnlUSPTOApplications", "pnlWipo" };
        d_.waitFor(
            [&] {
                for (const char* panel : panels)
                    if (!d_.control(panel)->isVisible())
                        return false;
                return true;
            },
            10000, QStringLiteral("the five wait panels"));
        // A second of the countdown gone, the logos in.
        QTest::qWait(1500);
        shot("countdown.png");
        d_.waitFor(
            [&] {
                for (const char* panel : panels)
                    if (d_.control(panel)->isVisible())
                        return false;
                return true;
            },
            60000, QStringLiteral("the countdowns to end"));
    }

    void addPages()
    {
        const PageToAdd pages[] = {
            { "tbUSPTO", "wbUSPTO", "nph-Parser.*[?&]r=1&", "btnUSPTOAddPageToReport", "Axial flux motors" },
            { "tbGooglePatents", "wbGooglePatents", "\\/patents\\/US\\d", "btnGooglePatentsAddPageToReport",
                "Axial flux motors" },
            { "tbWipo", "wbWipo", "detail\\.jsf", "btnWipoAddPageToReport", "Stator cooling" },
            { "tbEspaceNet", "wbEspaceNet", "publicationDetails\\/biblio", "btnEspaceNetAddPageToReport",
                "Stator cooling" },
            { "tbUSPTOApplication", "wbUSPTOApplications", "nph-Parser.*[?&]r=1&",
                "btnUSPTOApplicationsAddPageToReport", "Stator cooling" },
        };
        for (const PageToAdd& page : pages) {
            d_.openTab("pgcResults", page.tab);
            followLinkWhenListed(page.browser, QString::fromLatin1(page.link));
            d_.waitForPainted(d_.view(page.browser), 0.3, 30000, QStringLiteral("the page to show"));
            if (std::string_view(page.browser) == "wbUSPTO")
                shot("result.png");

            const QString report = QString::fromLatin1(page.report);
            d_.clickAnswering(page.addButton, [report](QWidget* dialog) {
                if (dialog->objectName() == QLatin1String("TfrmKLEVInput")) {
                    AnswerDialog(dialog, "btnInputDlgOk", report);
                    return;
                }
                // The report the pages went to so far, if it is this one;
                // or the bibliographic page in place of one holding PDFs.
                auto* question = dialog->findChild<QLabel*>(QStringLiteral("Label1"));
                const bool otherReport = question != nullptr
                    && question->text().contains(QLatin1String("existing report"))
                    && !question->text().contains(QLatin1Char('"') + report + QLatin1Char('"'));
                AnswerDialog(dialog, otherReport ? "btnNo" : "btnYes");
            });
            say(QStringLiteral("add %1: %2").arg(QString::fromLatin1(page.browser), d_.acknowledgeMessage()));
        }
    }

    // The result list may still be loading: try its link until it is there.
    void followLinkWhenListed(const char* browser, const QString& pattern)
    {
        for (int attempt = 0;; ++attempt) {
            try {
                d_.followLink(browser, pattern);
                return;
            } catch (const StepFailed&) {
                if (attempt == 60)
                    throw;
                QTest::qWait(500);
            }
        }
    }

    void waitForCaptures()
    {
        d_.openTab("tlbrMain", "tbPending");
        d_.waitFor(
            [&] {
                const int rows = d_.rowCount("dbgPendingPages");
                int completed = 0;
                for (int row = 0; row < rows; ++row)
                    if (d_.rowTexts("dbgPendingPages", row).contains(QStringLiteral("Completed")))
                        ++completed;
                if (rows >= 5 && completed == rows)
                    return true;
                QTest::qWait(2000);
                d_.click("DBAdvGlowButton1");
                return false;
            },
            240000, QStringLiteral("the report service to capture the five pages"));
        d_.acknowledgeMessage();
        shot("pending.png");
    }

    void printReport()
    {
        d_.openTab("tlbrMain", "tbMyReports");
        d_.acknowledgeMessage();
        d_.waitFor([&] { return d_.rowCount("dbgrdMyReports") >= 2; }, 20000, QStringLiteral("two reports"));
        d_.clickRow("dbgrdMyReports", 0);
        shot("my-reports.png");

        d_.click("btnPrintReport");
        d_.waitFor([&] { return d_.control("wbPrintReport")->isVisible(); }, 60000,
            QStringLiteral("the report's PDF to download"));
        say("print: " + d_.acknowledgeMessage());
        // The PDF viewer draws the pages a while after the file has loaded.
        d_.waitForPainted(
            d_.view("wbPrintReport"), 0.15, 60000, QStringLiteral("the PDF's pages to be drawn"));
        shot("print-view.png");
    }

    void settings()
    {
        d_.openTab("tlbrMain", "AdvPage1");
        d_.tick("chbxUseProxy");
        d_.type("edtProxyServer", QStringLiteral("proxy.example.org"));
        d_.type("edtProxyPort", QStringLiteral("3128"));
        shot("settings.png");
    }

    QWidget* window_;
    FormDriver d_;
    QDir out_;
};

} // namespace

int main(int argc, char* argv[])
{
    // Embedded web views need shared GL contexts, chosen before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Takes pictures of the Brevant Patent Search Tool while going through it as a user. Needs the report "
        "service and the local patent databases; run it through tools/screenshots.sh.");
    parser.addHelpOption();
    QCommandLineOption out("out", "Folder the pictures are saved in.", "DIR");
    parser.addOption(out);
    parser.process(app);
    if (!parser.isSet(out)) {
        std::fprintf(stderr, "brevant-screenshots: --out DIR is needed\n");
        return 2;
    }
    QDir outDir(parser.value(out));
    if (!outDir.mkpath(".")) {
        std::fprintf(stderr, "brevant-screenshots: cannot make %s\n", qPrintable(outDir.path()));
        return 2;
    }

    QWidget window;
    window.setWindowTitle("Brevant Patent Search Tool");
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* area = new QWidget(&window);
    layout->addWidget(area);
    window.resize(kFormWidth, kFormHeight);

    PluginHost host(area, false);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "brevant-screenshots: the window never showed\n");
        return 1;
    }
    // No window manager under Xvfb: the window makes itself active.
    window.activateWindow();
    const QString library = QDir(QCoreApplication::applicationDirPath()).filePath("NPBrevant.so");
    if (!host.start(library)) {
        std::fprintf(stderr, "brevant-screenshots: %s\n", qPrintable(host.errorText()));
        return 1;
    }

    int result = 0;
    try {
        FormDriver(&window).waitFor(
            [&] { return host.hostedForm() != nullptr; }, 20000, QStringLiteral("the plug-in's form"));
        // The logos and the first page settle.
        QTest::qWait(2000);
        Tour(&window, host.hostedForm(), outDir).run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brevant-screenshots: %s\n", e.what());
        result = 1;
        try {
            // Where it stopped, for whoever looks into it.
            SaveShot(&window, outDir.filePath("failed.png"));
        } catch (const std::exception&) { }
    }
    // The pictures are written: leave without tearing the browser engines
    // down, whose shutdown at exit has crashed under the virtual display.
    std::fflush(nullptr);
    std::_Exit(result);
}
