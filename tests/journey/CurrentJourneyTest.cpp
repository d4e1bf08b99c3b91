// The current profile, offline end to end: the stand-ins of today's sites,
// each database on a loopback address of its own as the real sites are five
// sites. A query no site can search is refused with nothing sent; then a
// search of all five, a link followed in each tab to a document page, each
// page added to one report, and the number and title the service stored for
// each, read as the current profile reads today's pages.

#include "JourneyFixture.h"
#include "LocalDatabases.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using brevant::Website;
using brevant::journey::JourneyFixture;

constexpr int kPageLoadMs = 60000;
// The first result lists come while five browser engines start at once.
constexpr int kFirstListMs = 180000;
constexpr int kCaptureMs = 180000;

const std::vector<Website> kAll = { Website::USPTO, Website::EspaceNet, Website::Wipo, Website::GooglePatents,
    Website::USPTOApplications };

// The document page a journey opens from each result list, with what the
// current profile reads on it.
const brevant::localdb::SamplePage& sampleOf(Website w)
{
    static const std::vector<brevant::localdb::SamplePage> pages = brevant::localdb::currentSamplePages();
    return *std::find_if(pages.begin(), pages.end(),
        [w](const brevant::localdb::SamplePage& p) { return p.websiteId == brevant::websiteId(w); });
}

// A piece of the list's link to that page: Patent Public Search links a
// number search, Espacenet a publication whose address also carries the
// query, PATENTSCOPE a document id, Google Patents the page's own address.
QString linkPart(Website w)
{
    const QString path = QString::fromStdString(sampleOf(w).path);
    if (w == Website::USPTO || w == Website::USPTOApplications)
        return path.section(QLatin1Char('='), 1).section(QLatin1Char('&'), 0, 0);
    if (w == Website::EspaceNet)
        return path.section(QLatin1Char('?'), 0, 0);
    return path.section(QLatin1Char('&'), 0, 0);
}

class CurrentJourney : public JourneyFixture
{
public:
    static void SetUpTestSuite() { setUpPrograms(true, "current"); }

protected:
    // With BREVANT_SHOT_DIR set, a picture of the window.
    void picture(const char* name)
    {
        if (const char* dir = std::getenv("BREVANT_SHOT_DIR"))
            form()->window()->grab().save(
                QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
    }
    void step(const std::string& what)
    {
        std::printf("[ journey  ] %s\n", what.c_str());
        std::fflush(stdout);
    }
    // Patent Public Search serves both USPTO databases.
    static std::string siteBase(Website w)
    {
        return databaseBase(w == Website::USPTOApplications ? Website::USPTO : w);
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
};

TEST_F(CurrentJourney, RefuseWhatNoSiteSearchesThenSearchFollowAndAddEachDatabasesPage)
{
    // Each database has a site of its own.
    for (Website a : kAll) {
        for (Website b : kAll) {
            if (a != b) {
                EXPECT_NE(databaseBase(a), databaseBase(b));
            }
        }
    }

    step("register and log in");
    registerUser("Ann", "Lee", "ann@example.org", "Secret1");
    dismissMessage();
    logOut();
    logIn("ann@example.org", "Secret1");
    ASSERT_EQ(pageTabText("tbLogout"), "Log out - Ann Lee") << shown();
    dismissMessage();

    step("a query that only excludes");
    openPage("tbSearchPatents");
    type("edtTitle", QStringLiteral("not diesel"));
    click("btnSelectAll");
    click("btnPerformSearch");
    EXPECT_EQ(message().caption, "Information") << shown();
    EXPECT_TRUE(message().text.startsWith("Please enter at least one word to search for")) << shown();
    EXPECT_EQ(currentPage(), control("tbSearchPatents"));
    EXPECT_EQ(queryValue("SELECT COUNT(*) FROM searches"), "0") << "nothing reached the service";
    picture("current-refusal.png");
    dismissMessage();

    step("search all five");
    type("edtTitle", QStringLiteral("motor"));
    click("btnPerformSearch");
    ASSERT_EQ(currentPage(), control("tbPatentResults")) << shown();
    ASSERT_TRUE(waitFor(
        [&] { return std::all_of(kAll.begin(), kAll.end(), [&](Website w) { return resultTabShown(w); }); },
        kPageLoadMs))
        << "result tabs did not all appear";

    answerDialogs([](QWidget* dialog) {
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("edtInputDlg"))) {
            name->setText(QStringLiteral("Motors today"));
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
            waitFor([&] { return pageLoaded(view, QString::fromStdString(siteBase(w))); }, kFirstListMs))
            << name << ": the result list never loaded (" << view->url().toString().toStdString() << ")";
        // A click that lands before the page is ready to take it is lost;
        // a user clicks again.
        ASSERT_TRUE(waitFor(
            [&] {
                return clickLink(view, linkPart(w))
                    && waitFor([&] { return pageLoaded(view, linkPart(w)); }, 5000);
            },
            kPageLoadMs))
            << name << ": no link to " << linkPart(w).toStdString() << " followed ("
            << view->url().toString().toStdString() << ")";
        QAbstractButton* add = resultButton(w, "AddPageToReport");
        ASSERT_TRUE(waitFor([&] { return add->isEnabled() && pageLoaded(view, linkPart(w)); }, kPageLoadMs))
            << name << ": the document page never loaded (" << view->url().toString().toStdString() << ")";
        QTest::qWait(500);
        if (w == Website::USPTO)
            picture("current-uspto-document.png");
        click(add);
        ++added;
        EXPECT_EQ(message().caption, "Information") << name << ": " << shown();
        ASSERT_EQ(gridRows("dbgPendingPages").size(), std::size_t(added)) << name << ": " << shown();
        dismissMessage();
    }
    stopAnsweringDialogs();

    step("wait for captures");
    ASSERT_TRUE(waitFor(
        [&] { return queryValue("SELECT COUNT(*) FROM report_pages WHERE status = 2") == "5"; }, kCaptureMs))
        << queryValue("SELECT group_concat(status) FROM report_pages");

    // The service's side: one report, a page per database, with the number
    // and title the current profile reads on each document page.
    const brevant::journey::Rows pages
        = query("SELECT websiteid, patentno, title, url FROM report_pages ORDER BY websiteid");
    ASSERT_EQ(pages.size(), 5u);
    for (const auto& page : pages) {
        const Website w = static_cast<Website>(std::stoi(page[0]));
        SCOPED_TRACE(brevant::database(w).name);
        EXPECT_EQ(page[1], sampleOf(w).number) << page[3];
        EXPECT_EQ(page[2], sampleOf(w).title) << page[3];
        EXPECT_EQ(page[3].rfind(siteBase(w), 0), 0u) << page[3];
    }
    EXPECT_EQ(query("SELECT DISTINCT r.name FROM reports r JOIN report_pages p ON p.report_id = r.id"),
        (brevant::journey::Rows { { "Motors today" } }));

    const brevant::journey::Memory host = hostTreeMemory();
    std::printf("[ figures  ] Host with the plug-in and its browser processes, five document pages from "
                "four sites: PSS %ld MiB\n",
        host.pssKiB / 1024);
}

} // namespace
