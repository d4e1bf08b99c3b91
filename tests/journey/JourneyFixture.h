#pragma once

// Whole user journeys: the plug-in library loaded and embedded as the host
// program loads it, with real browsers, against the reference report service
// and the local stand-ins of the five patent databases, both run as child
// programs. A journey drives the form only through its controls, found by
// object name, with mouse clicks and key presses, and checks both what the
// user sees and what the service stored.
//
// The tool reads its addresses once per process, so the stand-ins and the
// service's port are fixed for the whole test program; every test gets a
// fresh service (new data folder) on that port and a freshly loaded plug-in.

#include "ServiceProcess.h"
#include "search/Databases.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class PluginHost;
class QAbstractButton;
class QProcess;
class QTabWidget;
class QTimer;
class QWebEngineView;

namespace brevant::journey {

// A control a journey needs is missing, or a step could not be taken: the
// test stops there with this text (GoogleTest reports the exception).
struct JourneyError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// What the user reads in the form's floating message panel.
struct Message
{
    bool shown = false;
    QString caption; // "Information", "Error", ...
    QString text;
};

// The service's database, read the way an operator would: a separate
// read-only connection. Each row is the columns as text (NULL as "").
using Rows = std::vector<std::vector<std::string>>;

// Memory, in KiB, summed over processes: PSS (shared pages split among their
// users) and RSS (shared pages counted in full by each).
struct Memory
{
    long pssKiB = 0;
    long rssKiB = 0;
};

class JourneyFixture : public ::testing::Test
{
public:
    JourneyFixture();
    ~JourneyFixture() override;

    // Starts the stand-ins of the databases and fixes the addresses the tool
    // reads: every test of the program uses them. The classic profile, all
    // five databases on one address.
    static void SetUpTestSuite();
    // The same for a program of its own: each database on a loopback address
    // of its own (127.0.0.2 to 127.0.0.6) when fiveAddresses, and the
    // profile ("classic" or "current") the tool starts with.
    static void setUpPrograms(bool fiveAddresses, const char* profile);
    static void TearDownTestSuite();
    // Ends the stand-ins; the test program's main calls it once at the end.
    static void stopPrograms();

    // Where the tool reaches the report service and the databases.
    static int servicePort();
    static std::string databasesBase(); // the first database's
    static std::string databaseBase(brevant::Website website);

protected:
    void SetUp() override;
    void TearDown() override;

    // ---- The report service

    brevant::server::clientside::ServiceProcess& service() { return *service_; }
    // Stops the service (SIGKILL when hard, else SIGTERM) and starts it again
    // on the same port with the same data folder; nothing the tool holds is
    // told. Between the two calls the port is closed.
    void stopService(bool hard = false);
    void startService();
    bool serviceRunning() const { return service_ != nullptr; }
    std::filesystem::path serviceData() const { return dataDir_; }
    // Runs one statement on the service's SQLite file, read-only.
    Rows query(const std::string& sql) const;
    // The first column of the first row, or "" when there is none.
    std::string queryValue(const std::string& sql) const;
    // The .eml files in the service's outbox.
    std::vector<std::filesystem::path> outboxMails() const;

    // ---- The form and its controls

    QWidget* form() const;
    // The control with this object name; throws JourneyError when the form
    // has none (or it is not a T).
    template <class T = QWidget> T* control(const char* name) const
    {
        T* found = form()->findChild<T*>(QString::fromLatin1(name));
        if (found == nullptr)
            throw JourneyError(std::string("the form has no control named ") + name);
        return found;
    }

    // Brings the main tab holding page into view the way a user does: a click
    // on its tab. Throws when the tab is not shown.
    void openPage(const char* page);
    bool pageTabShown(const char* page) const;
    QString pageTabText(const char* page) const;
    QWidget* currentPage() const;
    // The main tabs' texts, visible tabs only, in order.
    QStringList visiblePageTabs() const;

    // Mouse click in the middle of a control (it must be visible and enabled).
    void click(QWidget* control);
    void click(const char* name) { click(control(name)); }
    // Focuses a text field with a click, empties it and types text.
    void type(const char* name, const QString& text);
    void pressKey(const char* name, Qt::Key key);
    // Ticks (or unticks) item index of a check or radio group by a click.
    void clickGroupItem(const char* group, int index);
    QAbstractButton* groupItem(const char* group, int index) const;

    // Answers the next modal dialog from inside its own event loop: fill
    // (optional) runs first, then the dialog's button with object name
    // buttonName is clicked. The answered dialog's texts are kept in
    // answeredDialogs().
    void answerNextDialog(const char* buttonName, std::function<void(QWidget*)> fill = {});
    const QStringList& answeredDialogs() const { return *dialogTexts_; }
    // Answers every modal dialog shown from now on until stopAnsweringDialogs():
    // pick sees the dialog (it may fill fields) and names the button to click.
    void answerDialogs(std::function<QString(QWidget* dialog)> pick);
    void stopAnsweringDialogs();

    Message message() const;
    // Closes the floating message panel with its own button, if it is shown.
    void dismissMessage();
    // What the user is told, for a failure text.
    std::string shown() const;

    // ---- Grids

    QTableView* grid(const char* name) const { return control<QTableView>(name); }
    QStringList gridHeaders(const char* name) const;
    // Every row as the cells' display texts.
    std::vector<QStringList> gridRows(const char* name) const;
    // The cell text of row in the column headed header.
    QString gridCell(const char* name, int row, const QString& header) const;
    // Selects a row by a click on its first visible cell.
    void clickGridRow(const char* name, int row);

    // ---- Result tabs and their browsers

    // The result page of a database: the tab of pgcResults captioned with
    // its name.
    QWidget* resultTab(brevant::Website w) const;
    bool resultTabShown(brevant::Website w) const;
    // The button of that tab whose object name ends with suffix
    // ("AddPageToReport", ...).
    QAbstractButton* resultButton(brevant::Website w, const char* suffix) const;
    QWebEngineView* resultView(brevant::Website w) const;
    QWebEngineView* viewIn(QWidget* container) const;
    // Runs script in the page and waits (bounded) for its value; an invalid
    // value when the page gave none in time (it navigated away meanwhile).
    QVariant evaluate(QWebEngineView* view, const QString& script, int timeoutMs = 15000) const;
    // Clicks, with the mouse, the first link of the page whose address
    // contains part; returns false when there is none.
    bool clickLink(QWebEngineView* view, const QString& part);

    // ---- Waiting

    // Waits, letting events run, until done() holds or timeoutMs passes.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs);

    // ---- Steps most journeys share

    void registerUser(
        const QString& first, const QString& last, const QString& user, const QString& password);
    void logIn(const QString& user, const QString& password);
    // Selects the Log out tab and answers its question with Yes.
    void logOut();

    // This process and its descendants other than the service and the
    // stand-ins: the host with the plug-in and its browser processes.
    Memory hostTreeMemory() const;
    // The service's own process, and the service with its capture engine.
    Memory serviceMemory() const;
    Memory serviceTreeMemory() const;

private:
    void loadPlugin();
    void unloadPlugin();

    std::unique_ptr<QWidget> area_;
    std::unique_ptr<PluginHost> host_;
    std::unique_ptr<brevant::server::clientside::ServiceProcess> service_;
    std::filesystem::path dataDir_;
    std::shared_ptr<QStringList> dialogTexts_ = std::make_shared<QStringList>();
    std::unique_ptr<QTimer> dialogAnswers_;
};

} // namespace brevant::journey
