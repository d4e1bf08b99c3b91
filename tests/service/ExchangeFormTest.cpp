// The form's side of the exchange and of the proxy settings: the Settings
// tab's controls, the settings file, and what the user sees when the report
// service cannot be reached.

#include "FormTestSupport.h"
#include "LocalServer.h"
#include "ModalAnswer.h"
#include "TestFolder.h"
#include "platform/config/Config.h"
#include "platform/ini/IniFile.h"
#include "service/DatabaseSettings.h"
#include "service/KLEVRecords.h"
#include "service/KLEVXml.h"
#include "service/ProxySettings.h"
#include "service/ReportServiceSettings.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using brevant::test::AnswerNextModal;
using Access = TestAccess;

const QString kAdvice
    = QStringLiteral(" If you make use of a proxy server, please enter the proxy server settings on the "
                     "\"Settings\" tab.");

// Saves a picture of the form when BREVANT_SHOT_DIR names a folder.
void saveShot(QWidget* form, const char* name)
{
    if (const char* dir = std::getenv("BREVANT_SHOT_DIR"))
        form->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
}

class ExchangeForm : public ::testing::Test, protected FormWithFakes
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder / "program");
        std::ofstream(folder / "plain") << "x";
        Access::UseFolders(f(), folder / "program", folder / "user");
    }

    TPluginTestForm& f() { return *form; }
    std::filesystem::path settingsFile() const { return folder / "program" / brevant::kSettingsFileName; }
    // A folder nobody, root included, can write into.
    std::filesystem::path unwritable() const { return folder / "plain" / "dir"; }

    void tick(CheckGroup* group)
    {
        group->button(0)->click();
        ASSERT_TRUE(group->isChecked(0));
    }

    void fill(const char* server, const char* port, const char* user, const char* password)
    {
        f().ui.edtProxyServer->setText(QString::fromUtf8(server));
        f().ui.edtProxyPort->setText(QString::fromUtf8(port));
        f().ui.edtProxyUsername->setText(QString::fromUtf8(user));
        f().ui.edtProxyPassword->setText(QString::fromUtf8(password));
    }

    // Presses OK and returns the text of the error box it raised, if any.
    QString pressOk()
    {
        QString shown;
        bool answered = false;
        AnswerNextModal(
            [&](QWidget* modal) {
                if (auto* box = qobject_cast<QMessageBox*>(modal))
                    shown = box->text();
                answered = true;
                modal->close();
            },
            40);
        f().ui.btnProxyOK->click();
        // Let an unused answerer run out.
        for (int i = 0; i < 60 && !answered; ++i)
            QTest::qWait(5);
        return shown;
    }

    brevant::test::TestFolder folder { "exchange-form-" };
};

TEST_F(ExchangeForm, UseProxyTickEnablesTheFieldsAndChangesNothingElse)
{
    const std::vector<QWidget*> controls = { f().ui.edtProxyPassword, f().ui.edtProxyPort,
        f().ui.edtProxyServer, f().ui.edtProxyUsername, f().ui.chbxSettings, f().ui.btnProxyOK };
    for (QWidget* c : controls)
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();

    Access::Connection(f()).setProxy({ "kept", 3128, "u", "p" });
    tick(f().ui.chbxUseProxy);
    for (QWidget* c : controls)
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    fill("typed", "1", "x", "y");
    f().ui.chbxUseProxy->button(0)->click();
    for (QWidget* c : controls)
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    EXPECT_EQ(f().ui.edtProxyServer->text(), QStringLiteral("typed"));
    EXPECT_EQ(Access::Connection(f()).proxy().server, "kept");
}

TEST_F(ExchangeForm, OkAppliesAndWithoutSaveTickWritesNothing)
{
    tick(f().ui.chbxUseProxy);
    fill("proxy.local", "3128", "alice", "secret");
    EXPECT_EQ(pressOk(), QString());
    const auto& proxy = Access::Connection(f()).proxy();
    EXPECT_EQ(proxy.server, "proxy.local");
    EXPECT_EQ(proxy.port, 3128);
    EXPECT_EQ(proxy.username, "alice");
    EXPECT_EQ(proxy.password, "secret");
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    EXPECT_TRUE(f().ui.pnlMessage->isHidden());

    // Unticking afterwards leaves the proxy in use.
    f().ui.chbxUseProxy->button(0)->click();
    EXPECT_EQ(Access::Connection(f()).proxy().server, "proxy.local");
}

TEST_F(ExchangeForm, OkWithSaveTickWritesTheFileAndConfirms)
{
    tick(f().ui.chbxUseProxy);
    tick(f().ui.chbxSettings);
    fill("proxy.local", "3128", "alice", "s\xC3\xA9\xE4\xB8\xAD");
    EXPECT_EQ(pressOk(), QString());
    const brevant::IniFile ini(settingsFile());
    EXPECT_EQ(ini.bytes(),
        "[Proxy Server "
        "Settings]\r\nPassword=s\xE9?\r\nUsername=alice\r\nServer=proxy.local\r\nPort=3128\r\n");
    EXPECT_EQ(f().ui.pnlMessage->caption(), QStringLiteral("Information"));
    EXPECT_EQ(f().ui.mmoMessage->toPlainText(), QStringLiteral("Proxy server settings have been saved"));
    // The connection takes the password as typed; only the file loses characters.
    EXPECT_EQ(Access::Connection(f()).proxy().password, "s\xC3\xA9\xE4\xB8\xAD");
}

TEST_F(ExchangeForm, BadPortChangesNothingAndSaysWhy)
{
    Access::Connection(f()).setProxy({ "old", 8080, "olduser", "oldpw" });
    tick(f().ui.chbxUseProxy);
    tick(f().ui.chbxSettings);
    struct Case
    {
        const char* port;
        const char* shown;
    };
    for (const Case c : { Case { "", "'' is not a valid integer value" },
             Case { "99999", "'99999' is not a valid port: the port must be from 1 to 65535" },
             Case { "0", "'0' is not a valid port: the port must be from 1 to 65535" } }) {
        fill("new", c.port, "newuser", "newpw");
        EXPECT_EQ(pressOk(), QString::fromUtf8(c.shown)) << c.port;
        const auto& proxy = Access::Connection(f()).proxy();
        EXPECT_EQ(proxy.server, "old");
        EXPECT_EQ(proxy.port, 8080);
        EXPECT_EQ(proxy.username, "olduser");
        EXPECT_EQ(proxy.password, "oldpw");
        EXPECT_FALSE(std::filesystem::exists(settingsFile()));
    }
}

TEST_F(ExchangeForm, UnwritableFoldersKeepTheAppliedSettingsAndReportThePath)
{
    Access::UseFolders(f(), unwritable(), unwritable());
    tick(f().ui.chbxUseProxy);
    tick(f().ui.chbxSettings);
    fill("proxy.local", "3128", "alice", "pw");
    const std::string path = (unwritable() / brevant::kSettingsFileName).string();
    EXPECT_EQ(pressOk(), QString::fromStdString("Unable to write to " + path));
    EXPECT_EQ(Access::Connection(f()).proxy().server, "proxy.local");
    EXPECT_TRUE(f().ui.pnlMessage->isHidden());

    // With a writable user folder the file goes there instead.
    Access::UseFolders(f(), unwritable(), folder / "user");
    EXPECT_EQ(pressOk(), QString());
    EXPECT_EQ(brevant::LoadProxySettings(folder / "user" / brevant::kSettingsFileName).server, "proxy.local");
}

TEST_F(ExchangeForm, StartUpRestoresTheFieldsAndTheConnection)
{
    brevant::SaveProxySettings(settingsFile(), { "pw\xC3\xA9", "3128", "proxy.local", "alice" });
    Access::RestoreProxySettings(f());
    EXPECT_EQ(f().ui.edtProxyPassword->text(), QString::fromUtf8("pw\xC3\xA9"));
    EXPECT_EQ(f().ui.edtProxyPort->text(), QStringLiteral("3128"));
    EXPECT_EQ(f().ui.edtProxyServer->text(), QStringLiteral("proxy.local"));
    EXPECT_EQ(f().ui.edtProxyUsername->text(), QStringLiteral("alice"));
    const auto& proxy = Access::Connection(f()).proxy();
    EXPECT_EQ(proxy.server, "proxy.local");
    EXPECT_EQ(proxy.port, 3128);
    EXPECT_EQ(proxy.password, "pw\xC3\xA9");
    // The tick is not restored: the fields stay disabled.
    EXPECT_FALSE(f().ui.chbxUseProxy->isChecked(0));
    EXPECT_FALSE(f().ui.edtProxyServer->isEnabled());
}

// An installed tool is pointed at an organisation's service by the settings
// file; the environment still wins, and the tool's own writes of the file
// keep the address.
TEST_F(ExchangeForm, ServiceAddressComesFromTheSettingsFileUnlessTheEnvironmentNamesOne)
{
    const char* envUrl = std::getenv("BREVANT_REPORT_URL");
    const std::string saved = envUrl ? envUrl : "";
    ::unsetenv("BREVANT_REPORT_URL");
    std::ofstream(settingsFile()) << "[Proxy Server Settings]\r\nServer=\r\n\r\n[ReportService]\r\n"
                                     "URL=https://Reports.Corp.example:8443/\r\n";
    Access::RestoreServiceAddress(f());
    EXPECT_EQ(brevant::config().report.base(), "https://reports.corp.example:8443");
    EXPECT_EQ(brevant::config().report.problem, "");
    if (!std::getenv("BREVANT_WEB_URL")) {
        EXPECT_EQ(brevant::config().webUrl, "https://reports.corp.example:8443");
    }

    brevant::SaveProxySettings(settingsFile(), { "pw", "3128", "proxy.local", "alice" });
    brevant::SaveDatabaseProfile(settingsFile(), brevant::DatabaseProfile::Current);
    EXPECT_EQ(brevant::LoadReportServiceUrl(settingsFile()), "https://Reports.Corp.example:8443/");

    ::setenv("BREVANT_REPORT_URL", "https://env.example", 1);
    Access::RestoreServiceAddress(f());
    EXPECT_EQ(brevant::config().report.base(), "https://env.example:443");

    if (saved.empty())
        ::unsetenv("BREVANT_REPORT_URL");
    else
        ::setenv("BREVANT_REPORT_URL", saved.c_str(), 1);
    brevant::UseStoredReportUrl("");
}

TEST_F(ExchangeForm, StoredPortThatIsNoNumberIsShownButNotApplied)
{
    std::ofstream(settingsFile()) << "[Proxy Server Settings]\nServer=proxy.local\nPort=80x\nPassword=pw\n";
    Access::RestoreProxySettings(f());
    EXPECT_EQ(f().ui.edtProxyPort->text(), QStringLiteral("80x"));
    EXPECT_EQ(f().ui.edtProxyServer->text(), QStringLiteral("proxy.local"));
    EXPECT_EQ(Access::Connection(f()).proxy().server, "");
    EXPECT_EQ(Access::Connection(f()).proxy().password, "");
}

class ExchangeFailureForm : public ExchangeForm
{
protected:
    void expectError(const QString& text)
    {
        EXPECT_TRUE(f().ui.pnlRequest->isHidden());
        EXPECT_FALSE(f().ui.pnlMessage->isHidden());
        EXPECT_EQ(f().ui.pnlMessage->caption(), QStringLiteral("Error"));
        EXPECT_EQ(f().ui.mmoMessage->toPlainText(), text);
    }
};

TEST_F(ExchangeFailureForm, StoppedServer)
{
    form->resize(984, 840);
    form->show();
    const brevant::test::RefusedPort refused;
    Access::Exchange(f()).setServer("127.0.0.1", refused.port());
    Access::WriteRequest(f());
    EXPECT_FALSE(Access::SendActionRequest(f()));
    const QString shown = f().ui.mmoMessage->toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Error Message: Failed to connect to 127.0.0.1 port ")))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(kAdvice));
    expectError(shown);
    EXPECT_EQ(Access::Response(f()).statuscd, brevant::kAbsentInteger);
    saveShot(form.get(), "exchange-stopped-server.png");
}

TEST_F(ExchangeFailureForm, ServerAnswering404)
{
    form->resize(984, 840);
    form->show();
    brevant::test::LocalServer server;
    server.server().Get("/Action", [](const httplib::Request&, httplib::Response& r) {
        r.status = 404;
        r.set_content("missing", "application/octet-stream");
    });
    server.start();
    Access::Exchange(f()).setServer("127.0.0.1", server.port());
    Access::WriteRequest(f());
    EXPECT_FALSE(Access::SendActionRequest(f()));
    expectError(QStringLiteral("Error Code: 404 Error Message: HTTP/1.1 404 Not Found") + kAdvice);
    saveShot(form.get(), "exchange-404.png");
}

TEST_F(ExchangeFailureForm, StalledServer)
{
    form->resize(984, 840);
    form->show();
    brevant::test::Gate gate;
    brevant::test::LocalServer server;
    server.server().Get("/Action", [&](const httplib::Request&, httplib::Response& r) {
        gate.wait();
        r.set_content("late", "application/octet-stream");
    });
    server.start();
    Access::Connection(f()).setTimeout(std::chrono::milliseconds(1000));
    Access::Exchange(f()).setServer("127.0.0.1", server.port());
    Access::WriteRequest(f());

    // While the call waits, timers run (the marquee moves) but a click on
    // the form is not taken, neither now nor after the call.
    bool timerRan = false;
    bool panelShownMeanwhile = false;
    int goneToHelp = 0;
    QTimer::singleShot(100, [&] {
        timerRan = true;
        panelShownMeanwhile = f().ui.pnlRequest->isVisible() && f().ui.prgRequest->maximum() == 0;
        QTest::mouseClick(f().ui.btnGotoHelpTab, Qt::LeftButton);
        goneToHelp = f().ui.tlbrMain->currentWidget() == f().ui.tbHelp ? 1 : 0;
    });
    EXPECT_FALSE(Access::SendActionRequest(f()));
    gate.open();
    server.stop();
    QTest::qWait(50);
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(panelShownMeanwhile);
    EXPECT_EQ(goneToHelp, 0);
    EXPECT_NE(f().ui.tlbrMain->currentWidget(), f().ui.tbHelp);

    const QString shown = f().ui.mmoMessage->toPlainText();
    expectError(
        QStringLiteral("Error Code: %1 Error Message: Connection timed out (no answer within 1 second)")
            .arg(ETIMEDOUT)
        + kAdvice);
    saveShot(form.get(), "exchange-timeout.png");
}

TEST_F(ExchangeFailureForm, AnswerThatIsNoZlibStreamEndsTheHandlerWithAMessageBox)
{
    form->resize(984, 840);
    form->show();
    brevant::test::LocalServer server;
    server.server().Get("/Action", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("<klevresponse><statuscd>5</statuscd></klevresponse>", "application/octet-stream");
    });
    server.start();
    Access::Exchange(f()).setServer("127.0.0.1", server.port());
    Access::WriteRequest(f());

    QString shown;
    AnswerNextModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            shown = box->text();
        modal->close();
    });
    bool reachedEnd = false;
    Access::RunHandler(f(), [&] {
        Access::SendActionRequest(f());
        reachedEnd = true;
    });
    EXPECT_EQ(shown, QStringLiteral("Error - invalid header"));
    EXPECT_FALSE(reachedEnd);
    EXPECT_TRUE(f().ui.pnlRequest->isHidden());
    EXPECT_TRUE(f().ui.pnlMessage->isHidden());

    // Input is taken again once the call has ended, however it ended.
    QTest::mouseClick(f().ui.btnGotoHelpTab, Qt::LeftButton);
    EXPECT_EQ(f().ui.tlbrMain->currentWidget(), f().ui.tbHelp);
}

// The time-out comes from the environment, read once per process: ctest runs
// every case in a process of its own, so this case sets it before anything
// reads the configuration.
TEST(ExchangeTimeoutForm, StalledServiceIsGivenUpAfterTheConfiguredTime)
{
    ::setenv("BREVANT_CLIENT_TIMEOUT_MS", "1000", 1);
    if (brevant::config().clientTimeout != std::chrono::milliseconds(1000))
        GTEST_SKIP() << "the configuration was read before this case could set it; run the case alone";

    FormWithFakes fakes;
    TPluginTestForm& form = *fakes.form;
    EXPECT_EQ(Access::Connection(form).timeout(), std::chrono::milliseconds(1000));
    EXPECT_EQ(Access::ReportDownload(form).timeout(), std::chrono::milliseconds(1000));

    brevant::test::LocalServer server;
    std::mutex gate;
    std::condition_variable released;
    bool release = false;
    server.server().Get("/Action", [&](const httplib::Request&, httplib::Response& r) {
        std::unique_lock lock(gate);
        released.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        r.set_content("late", "application/octet-stream");
    });
    server.start();
    Access::Exchange(form).setServer("127.0.0.1", server.port());
    Access::WriteRequest(form);
    EXPECT_FALSE(Access::SendActionRequest(form));
    {
        std::lock_guard lock(gate);
        release = true;
    }
    released.notify_all();
    server.stop();
    EXPECT_EQ(form.ui.mmoMessage->toPlainText(),
        QStringLiteral("Error Code: %1 Error Message: Connection timed out (no answer within 1 second)")
                .arg(ETIMEDOUT)
            + kAdvice);
}

} // namespace
