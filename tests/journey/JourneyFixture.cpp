/*
 * Runs the end-to-end journey tests against real programs and a hosted plug-in. Once per run,
 * setUpPrograms picks a loopback port, points the tool at local addresses through environment
 * variables and starts the databases program. It also starts the team layout when asked. All of
 * these live in one static Programs record until stopPrograms. Each test then gets a fresh data
 * folder, its own service on that port (not in team mode) and a freshly loaded plug-in window;
 * TearDown undoes them in reverse order. The remaining methods drive the form through QTest by
 * object name, answer modal dialogs from timers, read grids and web views, and inspect the
 * service's database, outbox mails and /proc memory figures.
 */
#include "JourneyFixture.h"

#include "host/PluginHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>

namespace brevant::journey {

namespace fs = std::filesystem;
using brevant::server::clientside::ServiceProcess;

namespace {

// Ceiling in milliseconds for each waitForReadyRead while a program announces itself, and for the
// --print-env run; a program silent for this long counts as not started.
constexpr int kProgramStartMs = 20000;

// Folder of the built programs and plug-in: BREVANT_BIN_DIR, or the current folder when unset.
// Every program path below is this plus "/" and a file name.
QString binDir()
{
    const char* bin = std::getenv("BREVANT_BIN_DIR");
    return QString::fromLocal8Bit(bin ? bin : ".");
}

// A port nothing listens on right now, on a loopback address.
int freePort(const char* address)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    socklen_t length = sizeof a;
    int port = 0;
    // The zeroed sockaddr leaves sin_port 0, so bind lets the kernel choose an unused port and
    // getsockname reads it back. If either call fails, port stays 0 and a JourneyError follows.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    if (port == 0)
        throw JourneyError(std::string("no free port on ") + address);
    return port;
}

// The run-wide state shared by every test. setUpPrograms fills it once; stopPrograms stops its
// processes and removes its folders.
struct Programs
{
    int servicePort = 0;
    // Where each database is served, in website-id order.
    std::array<std::string, kWebsiteCount> databaseBases;
    // Set only after the program printed an accepted announcement; an empty pointer after
    // startDatabases means no start succeeded.
    std::unique_ptr<QProcess> databases;
    // The team layout (BREVANT_JOURNEY_TEAM=1): its script, its folder and
    // its database, for the whole run.
    std::unique_ptr<QProcess> team;
    std::string teamFolder, teamDb;
    // The tool's settings folder for the whole run, removed at its end.
    QString settings;
};
// A function-local static, built on first use and shared by every caller.
Programs& programs()
{
    static Programs instance;
    return instance;
}

void startDatabases(bool fiveAddresses)
{
    Programs& p = programs();
    const QString announced = QStringLiteral("Patent databases on");
    // The port is picked before the program binds it; another program may
    // take it in between, so a refused start tries another.
    QString listen;
    // Up to three tries. The loop ends as soon as p.databases holds a process that announced
    // itself.
    for (int attempt = 0; attempt < 3 && !p.databases; ++attempt) {
        listen = QStringLiteral("127.0.0.2:%1").arg(freePort("127.0.0.2"));
        QStringList arguments { QStringLiteral("--listen"), listen };
        if (fiveAddresses)
            arguments << QStringLiteral("--five-addresses");
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Gone with the test program, even when it is killed.
        process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process->start(binDir() + "/brevant-local-databases", arguments);
        QByteArray out;
        // Gathers stdout until the first newline arrives. waitForReadyRead returns false on
        // timeout or when the process ends, and either ends the wait.
        while (process->waitForReadyRead(kProgramStartMs)) {
            out += process->readAllStandardOutput();
            if (out.contains('\n'))
                break;
        }
        // "Patent databases on BASE..." names one base, or one per database.
        const QString line = QString::fromUtf8(out).section(QLatin1Char('\n'), 0, 0);
        // Drops the announcement prefix and splits the rest on spaces, skipping empties. Example:
        // "Patent databases on A B C D E" with kWebsiteCount of 5 gives five bases. "Patent
        // databases on A" gives one base shared by every website.
        const QStringList bases = line.mid(announced.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Any other prefix or count is a failed start, for example when the port was taken in
        // between. That process is killed and waited for before the next try.
        if (line.startsWith(announced) && (bases.size() == 1 || bases.size() == int(kWebsiteCount))) {
            for (std::size_t i = 0; i < kWebsiteCount; ++i)
                p.databaseBases[i] = bases[bases.size() == 1 ? 0 : int(i)].toStdString();
            p.databases = std::move(process);
        } else {
            process->kill();
            process->waitForFinished();
        }
    }
    if (!p.databases)
        throw JourneyError("brevant-local-databases did not start");

    // The settings that point the tool at them, as the program prints them.
    QProcess env;
    // Reuses the accepted listen address, so the printed settings match the running program.
    QStringList arguments { QStringLiteral("--listen"), listen, QStringLiteral("--print-env") };
    if (fiveAddresses)
        arguments << QStringLiteral("--five-addresses");
    env.start(binDir() + "/brevant-local-databases", arguments);
    env.waitForFinished(kProgramStartMs);
    // Each NAME=VALUE line is exported, overwriting earlier values. Lines with no '=' or with '='
    // first (eq <= 0) are skipped.
    for (const QByteArray& line : env.readAllStandardOutput().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            ::setenv(line.left(eq).constData(), line.mid(eq + 1).constData(), 1);
    }
}

// The journeys against the team layout of scripts/run-team.sh instead of
// one service process: PostgreSQL, two instances behind HAProxy, two capture
// workers. HAProxy takes the service's port; it speaks plain HTTP here, as
// the tool's addresses in these tests do.
bool teamMode()
{
    // Only the exact value "1" turns it on. The variable is read anew on every call, so it must
    // not change during a run.
    const char* team = std::getenv("BREVANT_JOURNEY_TEAM");
    return team && std::string(team) == "1";
}

// Needs servicePort already chosen, since the script gets it as BREVANT_TEAM_PORT. The script
// signals readiness by writing the ready file with folder= and db= lines; both are stored for
// outboxMails and query.
void startTeam()
{
    Programs& p = programs();
    // The file name carries this process's id, so two test programs at once do not share a ready
    // file. Any old copy is removed first so it cannot be taken as a fresh signal.
    const QString ready = QDir::temp().filePath(QStringLiteral("brevant-journey-team-%1").arg(::getpid()));
    QFile::remove(ready);
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BREVANT_BUILD_DIR"), QDir(binDir()).absoluteFilePath(QStringLiteral("..")));
    env.insert(QStringLiteral("BREVANT_TEAM_PORT"), QString::number(p.servicePort));
    env.insert(QStringLiteral("BREVANT_TEAM_TLS"), QStringLiteral("0"));
    env.insert(QStringLiteral("BREVANT_TEAM_READY"), ready);
    env.insert(QStringLiteral("BREVANT_TEAM_OPTIONS"),
        QStringLiteral("--allow-private-captures --search-wait-seconds 1"));
    env.insert(QStringLiteral("BREVANT_TEAM_WORKER_OPTIONS"),
        QStringLiteral("--allow-private-captures --capture-timeout 20"));
    process->setProcessEnvironment(env);
    process->start(QStringLiteral("bash"),
        { QStringLiteral(BREVANT_SOURCE_DIR "/scripts/run-team.sh"), QStringLiteral("--no-tool") });
    QElapsedTimer waited;
    waited.start();
    // Polls every 200 ms, with waitForFinished as a sleep that also ends early on exit. Gives up
    // when the script has exited or after 180 s.
    while (!QFile::exists(ready)) {
        if (process->state() == QProcess::NotRunning || waited.elapsed() > 180'000)
            throw JourneyError("the team layout did not start (scripts/run-team.sh)");
        process->waitForFinished(200);
    }
    QFile f(ready);
    f.open(QIODevice::ReadOnly);
    // "folder=" is 7 characters and "db=" 3; the db value later goes to PQconnectdb unchanged.
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("folder="))
            p.teamFolder = line.mid(7).toStdString();
        else if (line.startsWith("db="))
            p.teamDb = line.mid(3).toStdString();
    }
    QFile::remove(ready);
    p.team = std::move(process);
}

// Two random_device draws written in decimal and joined, used to name unique temporary folders.
std::string randomName()
{
    std::random_device random;
    return std::to_string(random()) + std::to_string(random());
}

// Returns the number after "<field>:" in /proc/<pid>/smaps_rollup, in kB. Example: "Rss:   1234
// kB" gives 1234, since atol skips the spaces and stops at " kB". Gives 0 when the process is gone
// or the field is absent.
long rollupKiB(int pid, const char* field)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(rollup, line);)
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    return 0;
}

// What a dialog says: its shown labels.
QString dialogText(QWidget* dialog)
{
    // Labels in findChildren order, skipping hidden or empty ones, joined by single spaces.
    QStringList said;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            said << label->text();
    return said.join(QLatin1Char(' '));
}

} // namespace

// ---- Suite: the stand-ins and the addresses

void JourneyFixture::SetUpTestSuite()
{
    // The default layout: one databases address and the "classic" profile. A suite wanting another
    // layout must call setUpPrograms with it before this runs, because the first call wins.
    setUpPrograms(false, "classic");
}

// Runs once per test program: the servicePort check makes any later call return, whatever its
// arguments. The order matters: the proxy variables go first, then the port, then the variables
// naming it. The settings folder follows, then the databases program, then the team layout, which
// needs the port.
void JourneyFixture::setUpPrograms(bool fiveAddresses, const char* profile)
{
    Programs& p = programs();
    if (p.servicePort != 0)
        return;
    // Everything the tool reaches stays on this machine: the maker's site,
    // help and resource pages point at a port where nothing listens unless
    // a test says otherwise, and no proxy of the environment is used.
    for (const char* name :
        { "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY" })
        ::unsetenv(name);
    ::setenv("no_proxy", "127.0.0.1,127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6,localhost", 1);
    p.servicePort = freePort("127.0.0.1");
    const std::string service = "http://127.0.0.1:" + std::to_string(p.servicePort);
    ::setenv("BREVANT_REPORT_HOST", "127.0.0.1", 1);
    ::setenv("BREVANT_REPORT_PORT", std::to_string(p.servicePort).c_str(), 1);
    ::setenv("BREVANT_WEB_URL", service.c_str(), 1);
    ::setenv("BREVANT_HELP_URL", service.c_str(), 1);
    ::setenv("BREVANT_TRANSLATOR_URL", "http://127.0.0.1:9/", 1);
    ::setenv("BREVANT_DICTIONARY_URL", "http://127.0.0.1:9/", 1);
    ::setenv("BREVANT_DATABASES", profile, 1);
    // A new settings folder per run under the temporary folder, exported so the tool writes
    // nothing outside it.
    p.settings = QDir::temp().filePath(QString::fromStdString("brevant-journey-" + randomName()));
    QDir().mkpath(p.settings);
    ::setenv("BREVANT_SETTINGS_DIR", p.settings.toLocal8Bit().constData(), 1);
    startDatabases(fiveAddresses);
    if (teamMode())
        startTeam();
}

// Empty on purpose: the programs outlive each suite and are stopped only by stopPrograms.
void JourneyFixture::TearDownTestSuite() { }

// Stops the team layout first, then the databases program, then removes the settings folder. Each
// process gets terminate and a wait (60 s for the script, 5 s for the databases), then kill. The
// last waitForFinished reaps the process. Calling this twice does nothing more, as each step
// checks its member first.
void JourneyFixture::stopPrograms()
{
    Programs& p = programs();
    if (p.team) {
        // The script stops the layout and removes its folder.
        p.team->terminate();
        if (!p.team->waitForFinished(60'000))
            p.team->kill();
        p.team->waitForFinished();
        p.team.reset();
    }
    if (p.databases) {
        p.databases->terminate();
        if (!p.databases->waitForFinished(5000))
            p.databases->kill();
        p.databases->waitForFinished();
        p.databases.reset();
    }
    if (!p.settings.isEmpty()) {
        QDir(p.settings).removeRecursively();
        p.settings.clear();
    }
}

int JourneyFixture::servicePort()
{
    return programs().servicePort;
}

std::string JourneyFixture::databasesBase()
{
    // The first website's base, which is the base for all when the program announced only one.
    return programs().databaseBases[0];
}

std::string JourneyFixture::databaseBase(Website website)
{
    // websiteId(website) must be below kWebsiteCount, as it indexes the array directly.
    return programs().databaseBases[static_cast<std::size_t>(websiteId(website))];
}

// ---- Each test: a fresh service and a freshly loaded plug-in

JourneyFixture::JourneyFixture() = default;
JourneyFixture::~JourneyFixture() = default;

void JourneyFixture::SetUp()
{
    // Sets up the run here when no suite setup has done so yet.
    if (servicePort() == 0)
        SetUpTestSuite();
    // A fresh service data folder per test, made before startService hands it to the service.
    dataDir_ = fs::temp_directory_path() / ("brevant-journey-svc-" + randomName());
    fs::create_directories(dataDir_);
    startService();
    loadPlugin();
}

void JourneyFixture::TearDown()
{
    // The answering timer goes first, since each tick looks for modal widgets. Then the plug-in
    // goes, then the service. Errors while removing the data folder are swallowed through ec.
    stopAnsweringDialogs();
    unloadPlugin();
    service_.reset();
    std::error_code ec;
    fs::remove_all(dataDir_, ec);
}

void JourneyFixture::loadPlugin()
{
    // The host window is sized so every main tab fits on the bar; openPage fails on tabs scrolled
    // out of view.
    area_ = std::make_unique<QWidget>();
    area_->setWindowTitle(QStringLiteral("Brevant journey"));
    // Wide enough that every main tab is in view at once.
    area_->resize(1280, 900);
    host_ = std::make_unique<PluginHost>(area_.get(), false);
    // Any failure here throws, so a test never runs against a half-loaded plug-in.
    if (!host_->start(binDir() + "/NPBrevant.so"))
        throw JourneyError("the plug-in did not load: " + host_->errorText().toStdString());
    area_->show();
    if (!QTest::qWaitForWindowExposed(area_.get()))
        throw JourneyError("the host window was never shown");
    area_->activateWindow();
    if (host_->hostedForm() == nullptr)
        throw JourneyError("the plug-in placed no form in its window");
}

void JourneyFixture::unloadPlugin()
{
    // The host is stopped and destroyed before area_, the widget it was given.
    if (host_)
        host_->stop();
    host_.reset();
    area_.reset();
}

void JourneyFixture::startService()
{
    // service_ stays empty in team mode, so stopService and the service memory methods do nothing
    // there.
    if (teamMode())
        return; // the layout runs for the whole program
    service_ = std::make_unique<ServiceProcess>(
        std::vector<std::string> { "--listen", "127.0.0.1:" + std::to_string(servicePort()),
            // Searches wait as long as the service says; a test has no
            // measured loads yet, and short waits keep it quick.
            "--search-wait-seconds", "1" },
        dataDir_);
}

void JourneyFixture::stopService(bool hard)
{
    if (!service_)
        return;
    // A hard stop calls kill9 before the object is destroyed; otherwise only the ServiceProcess
    // object is destroyed.
    if (hard)
        service_->kill9();
    service_.reset();
}

// Returns every value as text. In team mode each call opens its own PostgreSQL connection from the
// ready file's db line. Only PGRES_TUPLES_OK counts as success, so a statement returning no result
// set throws. Otherwise it opens dataDir_/brevant.db read-only.
Rows JourneyFixture::query(const std::string& sql) const
{
    if (teamMode()) {
        PGconn* c = PQconnectdb(programs().teamDb.c_str());
        PGresult* r = PQexec(c, sql.c_str());
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            const std::string error = PQerrorMessage(c);
            PQclear(r);
            PQfinish(c);
            throw JourneyError("bad query " + sql + ": " + error);
        }
        Rows rows;
        for (int i = 0; i < PQntuples(r); ++i) {
            std::vector<std::string> row;
            for (int col = 0; col < PQnfields(r); ++col)
                row.emplace_back(PQgetvalue(r, i, col));
            rows.push_back(std::move(row));
        }
        PQclear(r);
        PQfinish(c);
        return rows;
    }
    sqlite3* db = nullptr;
    const std::string path = (dataDir_ / "brevant.db").string();
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw JourneyError("cannot open the service's database " + path);
    }
    // Waits up to 5 s on a database locked by the running service instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        const std::string error = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw JourneyError("bad query " + sql + ": " + error);
    }
    Rows rows;
    // Runs only the first statement of sql. Stepping stops at the first result that is not a row,
    // keeping the rows read so far.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const auto* text = sqlite3_column_text(statement, c);
            // NULL columns become empty strings, as PQgetvalue also gives for NULL.
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

std::string JourneyFixture::queryValue(const std::string& sql) const
{
    const Rows rows = query(sql);
    // First column of the first row, or an empty string when there is none; an empty value and no
    // row look the same.
    return rows.empty() || rows.front().empty() ? std::string() : rows.front().front();
}

// Collects the .eml files in the test's outbox and, in team mode, in both instances' outboxes. A
// missing folder adds nothing, since the error_code form of directory_iterator gives an empty
// range. The files come in listing order, unsorted.
std::vector<fs::path> JourneyFixture::outboxMails() const
{
    std::vector<fs::path> mails;
    std::error_code ec;
    std::vector<fs::path> outboxes { dataDir_ / "outbox" };
    if (teamMode()) // whichever instance answered wrote the mail
        for (const char* instance : { "instance1", "instance2" })
            outboxes.push_back(fs::path(programs().teamFolder) / instance / "outbox");
    for (const auto& outbox : outboxes)
        for (const auto& e : fs::directory_iterator(outbox, ec))
            if (e.path().extension() == ".eml")
                mails.push_back(e.path());
    return mails;
}

// ---- The form

QWidget* JourneyFixture::form() const
{
    // Throws when no plug-in is loaded or it placed no form.
    QWidget* form = host_ ? host_->hostedForm() : nullptr;
    if (form == nullptr)
        throw JourneyError("the plug-in shows no form");
    return form;
}

namespace {

// Finds the tab widget named "tlbrMain" anywhere in the form; the fixture parameter is unused.
QTabWidget* mainTabs(const JourneyFixture&, QWidget* form)
{
    auto* tabs = form->findChild<QTabWidget*>(QStringLiteral("tlbrMain"));
    if (tabs == nullptr)
        throw JourneyError("the form has no main tabs");
    return tabs;
}

} // namespace

// Switches pages with a real mouse click on the tab, so a hidden, missing or scrolled-out tab
// throws. A plain index change would hide those cases. processEvents lets the switch's handlers
// run before the caller looks at the page.
void JourneyFixture::openPage(const char* page)
{
    QTabWidget* tabs = mainTabs(*this, form());
    const int index = tabs->indexOf(control(page));
    if (index < 0 || !tabs->isTabVisible(index))
        throw JourneyError(std::string("the page ") + page + " has no visible tab");
    QTabBar* bar = tabs->tabBar();
    const QRect rect = bar->tabRect(index);
    // A tab whose centre lies outside the bar is only reachable by scrolling the bar.
    if (!bar->rect().contains(rect.center()))
        throw JourneyError(std::string("the tab of ") + page + " is out of view");
    QTest::mouseClick(bar, Qt::LeftButton, {}, rect.center());
    QApplication::processEvents();
}

bool JourneyFixture::pageTabShown(const char* page) const
{
    QTabWidget* tabs = mainTabs(*this, form());
    const int index = tabs->indexOf(control(page));
    return index >= 0 && tabs->isTabVisible(index);
}

QString JourneyFixture::pageTabText(const char* page) const
{
    QTabWidget* tabs = mainTabs(*this, form());
    // An unknown page gives index -1, for which QTabWidget returns an empty text.
    return tabs->tabText(tabs->indexOf(control(page)));
}

QWidget* JourneyFixture::currentPage() const
{
    return mainTabs(*this, form())->currentWidget();
}

QStringList JourneyFixture::visiblePageTabs() const
{
    QTabWidget* tabs = mainTabs(*this, form());
    QStringList texts;
    // Keeps tab order and leaves out hidden tabs.
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
            texts << tabs->tabText(i);
    return texts;
}

// Refuses hidden or disabled controls, so a test cannot pass by clicking something a user could
// not. Example: a 200x20 check box is clicked at (8, 10); one 10 px wide at (5, 10).
void JourneyFixture::click(QWidget* control)
{
    const std::string name = control->objectName().toStdString();
    if (!control->isVisible())
        throw JourneyError("cannot click " + name + ": it is not shown");
    if (!control->isEnabled())
        throw JourneyError("cannot click " + name + ": it is disabled");
    // A check box or radio item takes clicks on its box and text only: aim
    // at the box, at its left.
    const bool boxed = qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control);
    const QPoint at
        = boxed ? QPoint(std::min(8, control->width() / 2), control->height() / 2) : control->rect().center();
    QTest::mouseClick(control, Qt::LeftButton, {}, at);
}

void JourneyFixture::type(const char* name, const QString& text)
{
    auto* field = control<QLineEdit>(name);
    click(field);
    // Ctrl+A then Delete clears earlier text before typing. The check afterwards throws when the
    // field kept something else, for example text cut short or changed while typing.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
    if (field->text() != text)
        throw JourneyError(
            std::string("typing into ") + name + " left \"" + field->text().toStdString() + "\"");
}

void JourneyFixture::pressKey(const char* name, Qt::Key key)
{
    // Sends the key without the visibility checks click makes.
    QTest::keyClick(control(name), key);
}

QAbstractButton* JourneyFixture::groupItem(const char* group, int index) const
{
    // The group's items, in the order it made them.
    const QList<QAbstractButton*> items = control(group)->findChildren<QAbstractButton*>();
    // Index must be in 0..count-1 of the group's buttons.
    if (index < 0 || index >= items.size())
        throw JourneyError(std::string("the group ") + group + " has no item " + std::to_string(index));
    return items[index];
}

void JourneyFixture::clickGroupItem(const char* group, int index)
{
    click(groupItem(group, index));
}

// Arms a one-shot answer to the next modal dialog. A 5 ms timer polls for it, up to 2001 tries
// (about 10 s), then stops quietly. The dialog's text is recorded, fill is run, and the named
// button is clicked. With no such button the dialog stays open.
void JourneyFixture::answerNextDialog(const char* buttonName, std::function<void(QWidget*)> fill)
{
    // The function refers to itself only through a weak pointer. Each pending timer lambda holds
    // the strong pointer, so it is freed when no retry is scheduled.
    auto answered = std::make_shared<std::function<void(int)>>();
    const QString button = QString::fromLatin1(buttonName);
    std::weak_ptr<std::function<void(int)>> self = answered;
    // A copy of the dialogTexts_ handle, so the lambda records texts without capturing this.
    auto texts = dialogTexts_;
    *answered = [button, fill = std::move(fill), texts, self](int triesLeft) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            if (triesLeft > 0)
                if (auto again = self.lock())
                    QTimer::singleShot(5, [again, triesLeft] { (*again)(triesLeft - 1); });
            return;
        }
        texts->push_back(dialogText(modal));
        if (fill)
            fill(modal);
        if (auto* b = modal->findChild<QAbstractButton*>(button))
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    };
    // Kept alive by the timers until the dialog is answered or 10 s pass.
    QTimer::singleShot(5, [answered] { (*answered)(2000); });
}

// Replaces any earlier answering timer. Every 10 ms, any shown modal dialog is recorded and
// answered with the button whose object name pick returns. If there is no such button, the dialog
// is closed. Runs until stopAnsweringDialogs or TearDown.
void JourneyFixture::answerDialogs(std::function<QString(QWidget* dialog)> pick)
{
    dialogAnswers_ = std::make_unique<QTimer>();
    dialogAnswers_->setInterval(10);
    auto texts = dialogTexts_;
    QObject::connect(dialogAnswers_.get(), &QTimer::timeout, [pick = std::move(pick), texts] {
        QWidget* modal = QApplication::activeModalWidget();
        // An answered dialog hides at once; a shown one is a new question,
        // even when the same dialog object asks it.
        if (modal == nullptr || !modal->isVisible())
            return;
        texts->push_back(dialogText(modal));
        const QString name = pick(modal);
        if (auto* b = modal->findChild<QAbstractButton*>(name))
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        else
            modal->close();
    });
    dialogAnswers_->start();
}

void JourneyFixture::stopAnsweringDialogs()
{
    dialogAnswers_.reset();
}

// The panel's visibility, its "caption" property and the message box's plain text.
Message JourneyFixture::message() const
{
    QWidget* panel = control("pnlMessage");
    return Message { panel->isVisible(), panel->property("caption").toString(),
        control<QPlainTextEdit>("mmoMessage")->toPlainText() };
}

void JourneyFixture::dismissMessage()
{
    // Clicks btnMessage only while the panel is shown, so calling this with no message does
    // nothing.
    if (control("pnlMessage")->isVisible())
        click("btnMessage");
}

std::string JourneyFixture::shown() const
{
    const Message m = message();
    // Suits assertion output, e.g. "Error: text", or "(no message)" when the panel is hidden.
    return m.shown ? (m.caption + QStringLiteral(": ") + m.text).toStdString() : std::string("(no message)");
}

// ---- Grids

QStringList JourneyFixture::gridHeaders(const char* name) const
{
    // From the model's horizontal header data, so hidden columns are included.
    QTableView* view = grid(name);
    QStringList headers;
    for (int c = 0; c < view->model()->columnCount(); ++c)
        headers << view->model()->headerData(c, Qt::Horizontal).toString();
    return headers;
}

// Display text of every cell, row by row, hidden columns included.
std::vector<QStringList> JourneyFixture::gridRows(const char* name) const
{
    QAbstractItemModel* model = grid(name)->model();
    std::vector<QStringList> rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model->columnCount(); ++c)
            row << model->index(r, c).data().toString();
        rows.push_back(row);
    }
    return rows;
}

QString JourneyFixture::gridCell(const char* name, int row, const QString& header) const
{
    const int column = gridHeaders(name).indexOf(header);
    if (column < 0)
        throw JourneyError(std::string("the grid ") + name + " has no column " + header.toStdString());
    // The row is not checked; one out of range gives an invalid index and so an empty string.
    return grid(name)->model()->index(row, column).data().toString();
}

// Clicks the row in its first visible column, after scrolling that cell into view. The click point
// is the cell's rectangle centre in viewport coordinates.
void JourneyFixture::clickGridRow(const char* name, int row)
{
    QTableView* view = grid(name);
    QAbstractItemModel* model = view->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        if (view->isColumnHidden(c))
            continue;
        const QModelIndex cell = model->index(row, c);
        view->scrollTo(cell);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
        return;
    }
    throw JourneyError(std::string("the grid ") + name + " shows no column");
}

// ---- Result tabs

QWidget* JourneyFixture::resultTab(brevant::Website w) const
{
    auto* tabs = control<QTabWidget>("pgcResults");
    // The website's caption comes as a pointer and length and is read as UTF-8. It is compared
    // with each tab text after trimming.
    const QString caption = QString::fromUtf8(
        brevant::database(w).caption.data(), static_cast<qsizetype>(brevant::database(w).caption.size()));
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i).trimmed() == caption)
            return tabs->widget(i);
    throw JourneyError("no result tab captioned " + caption.toStdString());
}

bool JourneyFixture::resultTabShown(brevant::Website w) const
{
    auto* tabs = control<QTabWidget>("pgcResults");
    // Throws through resultTab when no tab has the website's caption.
    return tabs->isVisible() && tabs->isTabVisible(tabs->indexOf(resultTab(w)));
}

QAbstractButton* JourneyFixture::resultButton(brevant::Website w, const char* suffix) const
{
    // The first match in findChildren order wins.
    for (QAbstractButton* b : resultTab(w)->findChildren<QAbstractButton*>())
        if (b->objectName().endsWith(QLatin1String(suffix)))
            return b;
    throw JourneyError(std::string("the result tab has no button ending in ") + suffix);
}

QWebEngineView* JourneyFixture::viewIn(QWidget* container) const
{
    // The first web view found below container, or nullptr when there is none.
    return container->findChild<QWebEngineView*>();
}

QWebEngineView* JourneyFixture::resultView(brevant::Website w) const
{
    return viewIn(resultTab(w));
}

QVariant JourneyFixture::evaluate(QWebEngineView* view, const QString& script, int timeoutMs) const
{
    // Shared storage, so a callback that arrives after the wait has timed out still writes into
    // live memory.
    auto result = std::make_shared<std::optional<QVariant>>();
    view->page()->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    // A page that navigates away meanwhile never answers.
    if (!waitFor([&] { return result->has_value(); }, timeoutMs))
        return {};
    return **result;
}

// Finds the first link whose href contains part, scrolls it to the middle and clicks its centre.
// Returns false when there is no such link or the script times out. Example: a link at left 100,
// width 40 and top 300, height 20 is clicked at (120, 310).
bool JourneyFixture::clickLink(QWebEngineView* view, const QString& part)
{
    // Where the link is on the screen, after scrolling it into the middle.
    const QString script
        = QStringLiteral("(function(part) {"
                         "  var link = Array.prototype.find.call(document.links, function(a) {"
                         "    return a.href.indexOf(part) >= 0; });"
                         "  if (!link) return null;"
                         "  link.scrollIntoView({block: 'center'});"
                         "  var r = link.getBoundingClientRect();"
                         "  return [r.left + r.width / 2, r.top + r.height / 2];"
                         "})(%1)")
              .arg(QString::fromLatin1(
                  QByteArray("\"") + part.toUtf8().replace('\\', "\\\\").replace('"', "\\\"") + "\""));
    // part goes in as a JavaScript string literal: backslashes are doubled first, then quotes
    // escaped, so the quote escapes are not doubled again.
    const QVariantList at = evaluate(view, script, 5000).toList();
    if (at.size() != 2)
        return false;
    // The click goes to the view's focus proxy when it has one, else to the view itself.
    QWidget* surface = view->focusProxy() ? view->focusProxy() : view;
    const QPoint point(qRound(at[0].toDouble()), qRound(at[1].toDouble()));
    // The move comes first, so the page sees the pointer over the link before the press.
    QTest::mouseMove(surface, point);
    QTest::mouseClick(surface, Qt::LeftButton, {}, point);
    return true;
}

bool JourneyFixture::waitFor(const std::function<bool()>& done, int timeoutMs)
{
    // Processes events while polling, so timers, dialogs and page callbacks keep running; returns
    // done's last result.
    return QTest::qWaitFor(done, timeoutMs);
}

// ---- Shared steps

void JourneyFixture::registerUser(
    const QString& first, const QString& last, const QString& user, const QString& password)
{
    openPage("tbRegister");
    type("edtRegisterFirstname", first);
    type("edtRegisterLastname", last);
    type("edtRegisterUsername", user);
    type("edtRegisterPassword", password);
    type("edtRegisterConfirmPassword", password);
    // Checks the disclaimer only when unchecked, so the click never clears it. The method does not
    // wait for the outcome.
    if (!groupItem("chbkDisclaimer", 0)->isChecked())
        clickGroupItem("chbkDisclaimer", 0);
    click("btnRegister");
}

void JourneyFixture::logIn(const QString& user, const QString& password)
{
    openPage("tbLogin");
    type("edtLoginUsername", user);
    type("edtLoginPassword", password);
    // Enter in the password field logs in, as the button does.
    pressKey("edtLoginPassword", Qt::Key_Return);
}

void JourneyFixture::logOut()
{
    // The answer is armed before the tab is opened, so the confirmation dialog is answered as soon
    // as it appears.
    answerNextDialog("btnYes");
    openPage("tbLogout");
    // Waits up to 5 s for the login tab to come back; the result is not checked here.
    waitFor([this] { return pageTabShown("tbLogin"); }, 5000);
}

namespace {

// A process and every process below it, leaving out the trees rooted at skip.
std::vector<int> processTree(int root, const std::vector<int>& skip)
{
    // Walks breadth-first: pids grows while it is read by index. Each process's threads list their
    // children under /proc/<pid>/task/<tid>/children. A pid in skip is never added, so its subtree
    // is left out, and duplicates are dropped.
    std::vector<int> pids { root };
    for (std::size_t i = 0; i < pids.size(); ++i) {
        // Children are listed by the thread that started them.
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pids[i]);
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            std::ifstream children((tasks + "/" + task + "/children").toStdString());
            for (int child; children >> child;)
                if (std::find(skip.begin(), skip.end(), child) == skip.end()
                    && std::find(pids.begin(), pids.end(), child) == pids.end())
                    pids.push_back(child);
        }
    }
    return pids;
}

// Sums Pss and Rss over the given processes; one that has gone adds 0.
Memory treeMemory(const std::vector<int>& pids)
{
    Memory memory;
    for (int pid : pids) {
        memory.pssKiB += rollupKiB(pid, "Pss");
        memory.rssKiB += rollupKiB(pid, "Rss");
    }
    return memory;
}

} // namespace

// The test program and its child processes. The service's and the databases program's trees are
// left out, since each pid in skip drops its whole subtree.
Memory JourneyFixture::hostTreeMemory() const
{
    std::vector<int> skip;
    if (service_)
        skip.push_back(service_->pid());
    if (programs().databases)
        skip.push_back(static_cast<int>(programs().databases->processId()));
    return treeMemory(processTree(::getpid(), skip));
}

Memory JourneyFixture::serviceMemory() const
{
    // The service process alone; zero figures when no service runs, as in team mode.
    if (!service_)
        return {};
    return treeMemory({ service_->pid() });
}

Memory JourneyFixture::serviceTreeMemory() const
{
    // The service and all its child processes.
    if (!service_)
        return {};
    return treeMemory(processTree(service_->pid(), {}));
}

} // namespace brevant::journey
