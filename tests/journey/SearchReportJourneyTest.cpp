// The main journey of a new user: register, search all five databases, add
// one page of each into one report, wait for the captures, print the report
// and have it e-mailed, find the search again on My Searches and re-run it,
// log out. With figures on the way: the tool's own time from Perform Search
// to the last revealed tab beyond the countdowns, and the memory of the
// window's process tree and of the report service at the end.

#include "JourneyFixture.h"
#include "LocalDatabases.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using brevant::Website;
using brevant::journey::JourneyFixture;
using brevant::journey::Memory;

constexpr int kPageLoadMs = 60000;
// The first result lists come while five browser engines start at once on a
// machine that may be busy: they get longer.
constexpr int kFirstListMs = 180000;
constexpr int kCaptureMs = 180000;

const std::vector<Website> kAll = { Website::USPTO, Website::EspaceNet, Website::Wipo, Website::GooglePatents,
    Website::USPTOApplications };

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The full-text page a journey opens from each database's result list, with
// the number and title the tool should read on it.
const brevant::localdb::SamplePage& sampleOf(Website w)
{
    static const std::vector<brevant::localdb::SamplePage> pages = brevant::localdb::samplePages();
    return *std::find_if(pages.begin(), pages.end(),
        [w](const brevant::localdb::SamplePage& p) { return p.websiteId == brevant::websiteId(w); });
}

// A piece of the result list's link to that page: the USPTO lists link their
// hits by position ("r=2"), the others by the page's own address.
QString linkPart(Website w)
{
    const QString path = QString::fromStdString(sampleOf(w).path);
    const QRegularExpressionMatch hit = QRegularExpression(QStringLiteral("[?&](r=\\d+&)")).match(path);
    return hit.hasMatch() ? hit.captured(1) : path;
}

class SearchReportJourney : public JourneyFixture
{
protected:
    // Where the journey is, for reading a failed run's log.
    void step(const std::string& what)
    {
        if (!clock_.isValid())
            clock_.start();
        std::printf("[ journey  ] %6.1f s  %s\n", clock_.elapsed() / 1000.0, what.c_str());
        std::fflush(stdout);
    }
    // The floating wait panel of a database: captioned with its name.
    QWidget* waitPanel(Website w)
    {
        for (QWidget* panel : form()->findChildren<QWidget*>())
            if (panel->inherits("CaptionPanel")
                && panel->property("caption").toString() == qs(brevant::database(w).caption)
                && panel->objectName() != QLatin1String("pnlMessage"))
                return panel;
        throw brevant::journey::JourneyError("no wait panel for " + std::string(brevant::database(w).name));
    }
    QString waitSeconds(Website w)
    {
        for (QLabel* label : waitPanel(w)->findChildren<QLabel*>())
            if (label->text().endsWith(QLatin1String(" Sec")))
                return label->text();
        return {};
    }
    void openResultTab(Website w)
    {
        auto* tabs = control<QTabWidget>("pgcResults");
        const int index = tabs->indexOf(resultTab(w));
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
        if (tabs->currentIndex() != index)
            throw brevant::journey::JourneyError("the result tab did not open");
    }
    bool pageLoaded(QWebEngineView* view, const QString& urlPart)
    {
        return view != nullptr && QUrl::fromPercentEncoding(view->url().toEncoded()).contains(urlPart)
            && !view->page()->isLoading();
    }
    std::map<QString, int> pendingStatuses()
    {
        std::map<QString, int> statuses;
        for (int r = 0; r < int(gridRows("dbgPendingPages").size()); ++r)
            ++statuses[gridCell("dbgPendingPages", r, QStringLiteral("Status"))];
        return statuses;
    }

    // Each result browser's address, for a failure text.
    std::string browsersState()
    {
        std::string state;
        for (Website w : kAll) {
            QWebEngineView* view = resultView(w);
            state += std::string(brevant::database(w).name) + ": "
                + (view ? view->url().toString().toStdString()
                            + (view->page()->isLoading() ? " (loading)" : "")
                        : std::string("no browser"))
                + "\n";
        }
        return state;
    }

private:
    QElapsedTimer clock_;
};

TEST_F(SearchReportJourney, RegisterSearchReportPrintMailFindAgainLogOut)
{
    step("register and log in");
    registerUser("Ann", "Lee", "ann@example.org", "Secret1");
    ASSERT_EQ(pageTabText("tbLogout"), "Log out - Ann Lee") << shown();
    dismissMessage();
    // Registering signs in without the account's buttons; logging in brings them.
    logOut();
    logIn("ann@example.org", "Secret1");
    ASSERT_EQ(pageTabText("tbLogout"), "Log out - Ann Lee") << shown();
    ASSERT_TRUE(control("btnPrintReport")->isEnabled());
    dismissMessage();

    // ---- Search all five databases.
    step("search");
    ASSERT_EQ(currentPage(), control("tbSearchPatents"));
    type("edtTitle", QStringLiteral("motor"));
    click("btnSelectAll");
    for (Website w : kAll)
        EXPECT_TRUE(groupItem("ckgrpWebsites", brevant::database(w).checkIndex)->isChecked());
    QElapsedTimer search;
    search.start();
    click("btnPerformSearch");
    ASSERT_EQ(currentPage(), control("tbPatentResults")) << shown();
    // A wait panel per database, counting down from what the service said.
    int countdownSeconds = 0;
    for (Website w : kAll) {
        EXPECT_TRUE(waitPanel(w)->isVisible()) << brevant::database(w).name;
        const QString seconds = waitSeconds(w);
        EXPECT_EQ(seconds, "6 Sec") << brevant::database(w).name;
        countdownSeconds = std::max(countdownSeconds, seconds.section(' ', 0, 0).toInt());
        EXPECT_FALSE(resultTabShown(w));
    }
    // Each tab appears when its countdown ends.
    qint64 lastRevealMs = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            for (Website w : kAll)
                if (!resultTabShown(w))
                    return false;
            lastRevealMs = search.elapsed();
            return true;
        },
        kPageLoadMs))
        << "result tabs did not all appear";
    for (Website w : kAll)
        EXPECT_FALSE(waitPanel(w)->isVisible()) << brevant::database(w).name;

    // The service kept the search under the account, one item per database.
    const std::string accountId = queryValue("SELECT id FROM accounts WHERE username = 'ann@example.org'");
    ASSERT_EQ(queryValue("SELECT COUNT(*) FROM searches WHERE account_id = " + accountId), "1");
    const brevant::journey::Rows items
        = query("SELECT websiteid, websitename, title FROM search_items ORDER BY websiteid");
    ASSERT_EQ(items.size(), 5u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i][0], std::to_string(i));
        EXPECT_EQ(items[i][1], brevant::kDatabases[i].name);
        EXPECT_EQ(items[i][2], "motor");
    }

    // ---- One page of each tab into the report "Motors".
    step("add pages; the browsers show\n" + browsersState());
    answerDialogs([](QWidget* dialog) {
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("edtInputDlg"))) {
            name->setText(QStringLiteral("Motors"));
            return QStringLiteral("btnInputDlgOk");
        }
        return QStringLiteral("btnYes");
    });
    int added = 0;
    for (Website w : kAll) {
        const std::string name(brevant::database(w).name);
        step("add a page of " + name);
        openResultTab(w);
        QWebEngineView* view = resultView(w);
        ASSERT_NE(view, nullptr) << name;
        ASSERT_TRUE(
            waitFor([&] { return pageLoaded(view, QString::fromStdString(databasesBase())); }, kFirstListMs))
            << name << ": the result list never loaded (" << view->url().toString().toStdString() << ")";
        step("follow the link " + linkPart(w).toStdString());
        // A click that lands before the page is ready to take it is lost;
        // a user clicks again.
        ASSERT_TRUE(waitFor(
            [&] {
                return clickLink(view, linkPart(w))
                    && waitFor([&] { return view->url().toString().contains(linkPart(w)); }, 5000);
            },
            kPageLoadMs))
            << name << ": no link to " << linkPart(w).toStdString() << " followed\n"
            << browsersState();
        QAbstractButton* add = resultButton(w, "AddPageToReport");
        ASSERT_TRUE(waitFor([&] { return add->isEnabled() && pageLoaded(view, linkPart(w)); }, kPageLoadMs))
            << name << ": the full-text page never loaded (" << view->url().toString().toStdString() << ")";
        step("add " + view->url().toString().toStdString());
        // A moment to read the page, as a user takes one before adding it.
        QTest::qWait(500);
        click(add);
        ++added;
        EXPECT_EQ(message().caption, "Information") << name << ": " << shown();
        ASSERT_EQ(gridRows("dbgPendingPages").size(), std::size_t(added)) << name << ": " << shown();
        dismissMessage();
    }
    stopAnsweringDialogs();
    // The name asked once, then each further page confirmed for the same report.
    ASSERT_GE(answeredDialogs().size(), 5);
    EXPECT_EQ(answeredDialogs().filter(QStringLiteral("existing report \"Motors\"")).size(), 4)
        << answeredDialogs().join('\n').toStdString();
    EXPECT_TRUE(pageTabShown("tbPending"));

    // ---- Get Latest Status until the five pages are captured.
    step("wait for captures");
    openPage("tbPending");
    ASSERT_TRUE(waitFor(
        [&] {
            dismissMessage();
            click("DBAdvGlowButton1");
            const auto statuses = pendingStatuses();
            return statuses.size() == 1 && statuses.begin()->first == "Completed"
                && statuses.begin()->second == 5;
        },
        kCaptureMs))
        << [&] {
               std::string text;
               for (const auto& [status, n] : pendingStatuses())
                   text += status.toStdString() + " x" + std::to_string(n) + " ";
               return text + shown();
           }();
    // A row per database, all for the one report.
    QStringList pendingSites;
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(gridCell("dbgPendingPages", r, QStringLiteral("ReportName")), "Motors");
        pendingSites << gridCell("dbgPendingPages", r, QStringLiteral("WebsiteName"));
    }
    pendingSites.sort();
    QStringList allSites;
    for (Website w : kAll)
        allSites << qs(brevant::database(w).name);
    allSites.sort();
    EXPECT_EQ(pendingSites, allSites);

    // The service's side: one report, five captured pages, one per database,
    // with the number and title read from each page.
    ASSERT_EQ(query("SELECT name FROM reports WHERE account_id = " + accountId),
        (brevant::journey::Rows { { "Motors" } }));
    const brevant::journey::Rows pages
        = query("SELECT websiteid, patentno, title, status, url FROM report_pages ORDER BY websiteid");
    ASSERT_EQ(pages.size(), 5u);
    for (const auto& page : pages) {
        const Website w = static_cast<Website>(std::stoi(page[0]));
        EXPECT_EQ(page[3], "2") << page[4];
        EXPECT_EQ(page[1], sampleOf(w).number) << page[4];
        EXPECT_EQ(page[2], sampleOf(w).title) << page[4];
        EXPECT_EQ(page[4].rfind(databasesBase(), 0), 0u) << page[4];
    }
    EXPECT_EQ(queryValue("SELECT COUNT(*) FROM captures"), "5");

    // ---- My Reports: the report, printed.
    step("print");
    dismissMessage();
    openPage("tbMyReports");
    ASSERT_EQ(gridRows("dbgrdMyReports").size(), 1u) << shown();
    EXPECT_EQ(gridCell("dbgrdMyReports", 0, QStringLiteral("Report Name")), "Motors");
    EXPECT_FALSE(gridCell("dbgrdMyReports", 0, QStringLiteral("Date")).isEmpty());
    clickGridRow("dbgrdMyReports", 0);
    dismissMessage();
    click("btnPrintReport");
    EXPECT_EQ(message().text, "Your report \"Motors\" is ready.") << shown();
    ASSERT_TRUE(control<QTabWidget>("pgcResults")->isVisible());
    EXPECT_EQ(control<QTabWidget>("pgcResults")->currentWidget(), control("tbPrintReport"));
    QWebEngineView* viewer = viewIn(control("wbPrintReport"));
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(waitFor([&] { return viewer->url().isLocalFile(); }, kPageLoadMs))
        << control<QLabel>("lblPrint")->text().toStdString();
    // The viewer shows a PDF of the five pages.
    QFile pdf(viewer->url().toLocalFile());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << pdf.fileName().toStdString();
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    // A title sheet, then a sheet (or more, for a long page) per captured page.
    const qsizetype sheets
        = QString::fromLatin1(bytes).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)")));
    EXPECT_GE(sheets, 6) << "sheets of the report";
    ASSERT_TRUE(waitFor([&] { return pageLoaded(viewer, QStringLiteral(".pdf")); }, kPageLoadMs));
    EXPECT_TRUE(evaluate(viewer, QStringLiteral("document.contentType")).toString().contains("pdf"));

    // ---- E-mail it: the mail goes to the outbox, with the report.
    step("e-mail");
    dismissMessage();
    openPage("tbMyReports");
    click("btnEmailReport");
    EXPECT_EQ(message().caption, "Information") << shown();
    EXPECT_TRUE(message().text.startsWith("The report \"Motors\" has been e-mailed to ann@example.org."))
        << shown();
    const auto mails = outboxMails();
    ASSERT_EQ(mails.size(), 1u);
    std::ifstream mailFile(mails.front());
    std::stringstream mail;
    mail << mailFile.rdbuf();
    EXPECT_NE(mail.str().find("To: ann@example.org"), std::string::npos) << mail.str().substr(0, 600);
    EXPECT_NE(mail.str().find("application/pdf"), std::string::npos) << mail.str().substr(0, 600);

    // ---- My Searches: the five stored searches, filtered to one database.
    step("my searches");
    dismissMessage();
    openPage("tbMySearches");
    ASSERT_EQ(gridRows("dbgrdMySearches").size(), 5u) << shown();
    const QString wipo = qs(brevant::database(Website::Wipo).caption);
    int wipoItem = -1;
    for (int i = 0; i < 5; ++i)
        if (groupItem("rdgrpMySearchesWebsites", i)->text() == wipo)
            wipoItem = i;
    ASSERT_GE(wipoItem, 0);
    type("edtMySearchesTitle", QStringLiteral("mot%"));
    clickGroupItem("rdgrpMySearchesWebsites", wipoItem);
    click("btnMySearchesSearch");
    const auto filtered = gridRows("dbgrdMySearches");
    ASSERT_EQ(filtered.size(), 1u) << shown();
    EXPECT_EQ(gridCell("dbgrdMySearches", 0, QStringLiteral("Website Name")),
        qs(brevant::database(Website::Wipo).name));
    EXPECT_EQ(gridCell("dbgrdMySearches", 0, QStringLiteral("Title")), "motor");

    // ---- Re-run it with View Search Data: only its tab, its list again.
    step("view search data");
    clickGridRow("dbgrdMySearches", 0);
    click("btnMySearchesViewData");
    EXPECT_EQ(currentPage(), control("tbPatentResults"));
    EXPECT_TRUE(resultTabShown(Website::Wipo));
    for (Website w : kAll)
        EXPECT_EQ(resultTabShown(w), w == Website::Wipo) << brevant::database(w).name;
    EXPECT_EQ(control<QTabWidget>("pgcResults")->currentWidget(), resultTab(Website::Wipo));
    QWebEngineView* rerun = resultView(Website::Wipo);
    EXPECT_TRUE(waitFor(
        [&] {
            return evaluate(rerun, QStringLiteral("document.body ? document.body.innerText : ''"))
                .toString()
                .contains(QLatin1String("AXIAL FLUX MOTOR"));
        },
        kPageLoadMs))
        << rerun->url().toString().toStdString();
    EXPECT_EQ(queryValue("SELECT COUNT(*) FROM searches"), "1") << "a re-run is not a new search";

    // ---- Figures, before leaving.
    const Memory host = hostTreeMemory();
    const Memory service = serviceMemory();
    const Memory serviceTree = serviceTreeMemory();
    std::printf("[ figures  ] Perform Search to the last tab revealed: %lld ms; countdown %d s; "
                "the tool's own time beyond the countdown: %lld ms\n",
        static_cast<long long>(lastRevealMs), countdownSeconds,
        static_cast<long long>(lastRevealMs - countdownSeconds * 1000LL));
    std::printf("[ figures  ] Host with the plug-in and its browser processes at the end: PSS %ld MiB\n",
        host.pssKiB / 1024);
    std::printf(
        "[ figures  ] Report service: PSS %ld MiB, RSS %ld MiB; with its capture engine: PSS %ld MiB\n",
        service.pssKiB / 1024, service.rssKiB / 1024, serviceTree.pssKiB / 1024);

    // ---- Log out: nothing of the account stays.
    step("log out");
    dismissMessage();
    logOut();
    EXPECT_TRUE(pageTabShown("tbLogin"));
    EXPECT_FALSE(pageTabShown("tbLogout"));
    EXPECT_FALSE(pageTabShown("tbPending"));
    EXPECT_TRUE(gridRows("dbgrdMyReports").empty());
    EXPECT_TRUE(gridRows("dbgrdMySearches").empty());
}

} // namespace
