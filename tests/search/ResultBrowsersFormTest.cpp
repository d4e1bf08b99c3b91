// The result tabs' browsers: the buttons follow the loads, and each completed
// page leaves behind the address, number and title that adding it to a report
// sends, by each database's rules. Pages are played by fake browsers.

#include "FormTestSupport.h"
#include "platform/config/Config.h"
#include "search/Databases.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Access = TestAccess;
using brevant::Website;

const std::vector<Website> kAll = { Website::USPTO, Website::EspaceNet, Website::Wipo, Website::GooglePatents,
    Website::USPTOApplications };

class ResultBrowsers : public ::testing::Test, protected FormWithFakes
{
protected:
    TPluginTestForm& f() { return *form; }
    DatabaseSlot& slot(Website w) { return Access::Slot(f(), w); }
    brevant::FakeWebBrowser* browser(Website w)
    {
        return static_cast<brevant::FakeWebBrowser*>(slot(w).wb->browser());
    }
    std::vector<bool> buttons(Website w)
    {
        DatabaseSlot& s = slot(w);
        return { s.btnAddPageToReport->isEnabled(), s.btnGoBack->isEnabled(), s.btnRefresh->isEnabled(),
            s.btnFindText->isEnabled() };
    }
    // Loads a page in a database's browser: navigation, then its completion.
    void load(Website w, const QString& url, const brevant::FakePage& page = {})
    {
        browser(w)->setPage(QUrl(url), page);
        browser(w)->navigate(QUrl(url));
        browser(w)->completeNavigation();
    }
};

const std::vector<bool> kAllOn(4, true), kAllOff(4, false);

TEST_F(ResultBrowsers, ButtonsAreOffWhileAPageLoadsAndOnOnceItHasLoaded)
{
    for (Website w : kAll) {
        SCOPED_TRACE(std::string(brevant::database(w).name));
        EXPECT_EQ(buttons(w), kAllOff);
        browser(w)->navigate(QUrl("http://127.0.0.2/list"));
        EXPECT_EQ(slot(w).FURL, "http://127.0.0.2/list");
        EXPECT_EQ(buttons(w), kAllOff);
        EXPECT_EQ(slot(w).prg->value(), 0);
        browser(w)->completeNavigation();
        EXPECT_EQ(buttons(w), kAllOn);
        EXPECT_EQ(slot(w).prg->value(), 100);
        browser(w)->navigate(QUrl("http://127.0.0.2/next"));
        EXPECT_EQ(buttons(w), kAllOff);
        browser(w)->completeNavigation();
    }
}

// Pages of the maker's own site (the report service's) are not result pages.
TEST_F(ResultBrowsers, MakersSitePageLeavesButtonsOffAndReadsNothing)
{
    const QString maker = QString::fromStdString(brevant::config().webUrl) + "/tools/page";
    for (Website w : kAll) {
        load(w, maker, { "Patent number: 1\nFiling date: x", "<HEAD><TITLE>(WO1) T</TITLE>", {} });
        EXPECT_EQ(buttons(w), kAllOff);
        EXPECT_EQ(slot(w).FPatNo, "");
    }
}

TEST_F(ResultBrowsers, ProgressBarFollowsTheLoad)
{
    DatabaseSlot& s = slot(Website::GooglePatents);
    emit browser(Website::GooglePatents)->progressChange(30, 60);
    EXPECT_EQ(s.prg->maximum(), 60);
    EXPECT_EQ(s.prg->value(), 30);
    // A maximum of 0 must not turn the bar into a marquee.
    emit browser(Website::GooglePatents)->progressChange(0, 0);
    EXPECT_EQ(s.prg->maximum(), 60);
}

struct UsptoCase
{
    Website website;
    const char* heading;
    const char* imageLink;
    const char* number;
};

TEST_F(ResultBrowsers, UsptoFullTextPageLeavesItsImageLinkAndFollowingItKeepsNumberAndTitle)
{
    for (const UsptoCase& c : { UsptoCase { Website::USPTO, "United States Patent",
                                    "http://patimg2.uspto.gov/.piw?Docid=07654321", "US7,654,321" },
             UsptoCase { Website::USPTOApplications, "United States Patent Application",
                 "http://aiw1.uspto.gov/.aiw?Docid=20080123456", "US7,654,321" } }) {
        SCOPED_TRACE(c.heading);
        DatabaseSlot& s = slot(c.website);
        const QString html = QString("<HEAD><TITLE>%1: 7,654,321</TITLE></HEAD><BODY><FONT size=+1>Axial "
                                     "<I>motor</I></FONT></BODY>")
                                 .arg(c.heading);
        // A result list: no image link, its own address stays.
        load(c.website, "http://127.0.0.2/list", { "", "<HEAD><TITLE>Results</TITLE>", { "http://x/a" } });
        EXPECT_EQ(s.FURL, "http://127.0.0.2/list");

        load(c.website, "http://127.0.0.2/full",
            { "", html, { "http://127.0.0.2/list", c.imageLink, "http://patimg1.uspto.gov/other" } });
        EXPECT_EQ(s.FURL, c.imageLink);
        EXPECT_EQ(s.FPatNo, c.number);
        EXPECT_EQ(s.FPatentTitle, "Axial motor");

        // Following the image link, in other letter case, keeps them.
        load(c.website, QString(c.imageLink).toUpper(), { "", "<HEAD><TITLE>Images</TITLE>", {} });
        EXPECT_TRUE(*s.FPreviousURL);
        EXPECT_EQ(s.FURL, c.imageLink);
        EXPECT_EQ(s.FPatNo, c.number);
        EXPECT_EQ(s.FPatentTitle, "Axial motor");
    }
}

TEST_F(ResultBrowsers, EspaceNetReadsOnlyBibliographicViewsAndRemembersTheLastAsMasterPage)
{
    DatabaseSlot& s = slot(Website::EspaceNet);
    const brevant::FakePage biblio {
        "Bibliographic data: EP1234567 (A1)\nPublication number:\tEP1234567 (A1)\n"
        "Publication date: 2008-01-09",
        "<HEAD><TITLE>Espacenet</TITLE></HEAD><BODY><H2 class=title>Axial <SPAN class=highlight>motor</SPAN>"
        "</H2>",
        {}
    };
    load(Website::EspaceNet, "http://127.0.0.2/biblio", biblio);
    EXPECT_EQ(Access::MasterPageURL(f()), "http://127.0.0.2/biblio");
    EXPECT_EQ(s.FPatNo, "EP1234567 (A1)");
    EXPECT_EQ(s.FPatentTitle, "Axial motor");

    // The mosaics view: its address is the page's, the rest stays.
    load(Website::EspaceNet, "http://127.0.0.2/mosaics",
        { "Mosaics: EP1234567 (A1)", "<HEAD></HEAD><BODY><H2 class=title>Other</H2>", {} });
    EXPECT_EQ(s.FURL, "http://127.0.0.2/mosaics");
    EXPECT_EQ(Access::MasterPageURL(f()), "http://127.0.0.2/biblio");
    EXPECT_EQ(s.FPatentTitle, "Axial motor");

    // "Bibliographic data" past the first 100 characters does not count.
    load(Website::EspaceNet, "http://127.0.0.2/late",
        { QString(100, ' ') + "Bibliographic data Publication number: X (B)\nPublication date:", "", {} });
    EXPECT_EQ(Access::MasterPageURL(f()), "http://127.0.0.2/biblio");
    EXPECT_EQ(s.FPatNo, "EP1234567 (A1)");
}

TEST_F(ResultBrowsers, GoogleAndWipoReadEveryPage)
{
    load(Website::GooglePatents, "http://127.0.0.2/patents/US7654321",
        { "Patent number: 7654321\nFiling date: Jan 2, 2008",
            "<HEAD><TITLE>Axial motor - Google Patent Search</TITLE>", {} });
    EXPECT_EQ(slot(Website::GooglePatents).FPatNo, "US7654321");
    EXPECT_EQ(slot(Website::GooglePatents).FPatentTitle, "Axial motor");

    load(Website::Wipo, "http://127.0.0.2/detail",
        { "", "<HEAD><TITLE>(WO2009012345) SOME TITLE</TITLE>", {} });
    EXPECT_EQ(slot(Website::Wipo).FPatNo, "WO2009012345");
    EXPECT_EQ(slot(Website::Wipo).FPatentTitle, "SOME TITLE");
    EXPECT_EQ(slot(Website::Wipo).FURL, "http://127.0.0.2/detail");
}

// Taking WIPO's page source lets events run: a wait timer may reveal its tab
// meanwhile, and neither may spoil the other.
TEST_F(ResultBrowsers, TimerRevealWhileWipoPageSourceIsTakenLeavesBothIntact)
{
    auto& times = Access::Response(f()).searchtimes;
    times = { { "USPTO", 0, 0 } };
    Access::StartSearchTimers(f());
    for (int i = 0; i < 4; ++i)
        Access::Tick(f(), Website::USPTO);

    bool busyInside = true;
    browser(Website::Wipo)->runDuringNextQuery([&] {
        Access::Tick(f(), Website::USPTO);
        busyInside = Access::BusyFetchingData(f());
    });
    load(Website::Wipo, "http://127.0.0.2/detail",
        { "", "<HEAD><TITLE>(WO2009012345) SOME TITLE</TITLE>", {} });
    EXPECT_FALSE(busyInside);
    EXPECT_FALSE(Access::BusyFetchingData(f()));
    EXPECT_EQ(f().ui.pgcResults->currentWidget(), slot(Website::USPTO).tb);
    EXPECT_EQ(slot(Website::Wipo).FPatNo, "WO2009012345");
    EXPECT_EQ(slot(Website::Wipo).FPatentTitle, "SOME TITLE");
    EXPECT_EQ(buttons(Website::Wipo), kAllOn);
}

// A newer page that loads while an older one is still being read wins: the
// older read is dropped, not written over the newer page's values.
TEST_F(ResultBrowsers, PageReadOvertakenByTheNextPageKeepsTheNewerValues)
{
    brevant::FakeWebBrowser* wipo = browser(Website::Wipo);
    wipo->setPage(QUrl("http://127.0.0.2/b"), { "", "<HEAD><TITLE>(WO2) NEWER</TITLE>", {} });
    wipo->runDuringNextQuery([&] {
        wipo->navigate(QUrl("http://127.0.0.2/b"));
        wipo->completeNavigation();
    });
    load(Website::Wipo, "http://127.0.0.2/a", { "", "<HEAD><TITLE>(WO1) OLDER</TITLE>", {} });
    EXPECT_EQ(slot(Website::Wipo).FURL, "http://127.0.0.2/b");
    EXPECT_EQ(slot(Website::Wipo).FPatNo, "WO2");
    EXPECT_EQ(slot(Website::Wipo).FPatentTitle, "NEWER");
}

TEST_F(ResultBrowsers, GoBackRefreshAndFindActOnTheTabsBrowser)
{
    for (Website w : kAll) {
        SCOPED_TRACE(std::string(brevant::database(w).name));
        DatabaseSlot& s = slot(w);
        load(w, "http://127.0.0.2/one");
        // Nothing to go back to: nothing happens, no error.
        s.btnGoBack->click();
        EXPECT_EQ(browser(w)->url(), QUrl("http://127.0.0.2/one"));
        load(w, "http://127.0.0.2/two");
        s.btnGoBack->click();
        EXPECT_EQ(browser(w)->url(), QUrl("http://127.0.0.2/one"));
        EXPECT_EQ(s.FURL, "http://127.0.0.2/one");
        browser(w)->completeNavigation();
        s.btnRefresh->click();
        EXPECT_EQ(browser(w)->refreshCount(), 1);
        browser(w)->completeNavigation();
        s.btnFindText->click();
        EXPECT_EQ(browser(w)->findOpened(), 1);
    }
}

} // namespace
