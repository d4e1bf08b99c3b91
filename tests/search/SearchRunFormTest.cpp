// "Perform Search", the wait of each database, the stacking of the wait
// panels, the reveal of the result tabs and the start of the result browsers.
// Timer ticks are the tick handlers called directly.

#include "FormTestSupport.h"
#include "LocalServer.h"
#include "StandInService.h"
#include "reports/ListRows.h"
#include "reports/ListTable.h"
#include "search/Databases.h"
#include "service/KLEVRecords.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Access = TestAccess;
using brevant::Website;

// The five databases in the order the tests walk them; the panel stacking and reveal order come
// from the answer and the ticks, not from this list.
const std::vector<Website> kAll = { Website::USPTO, Website::EspaceNet, Website::Wipo, Website::GooglePatents,
    Website::USPTOApplications };

std::string nameOf(Website w)
{
    return std::string(brevant::database(w).name);
}

// The form's browsers are fakes that record each navigation, cache clear and POST, so nothing here
// loads a real page and the tests read back what the form asked for.
class SearchRun : public ::testing::Test, protected FormWithFakes
{
protected:
    TPluginTestForm& f() { return *form; }
    DatabaseSlot& slot(Website w) { return Access::Slot(f(), w); }
    brevant::FakeWebBrowser* browser(Website w)
    {
        // The cast holds only because the fixture's fakes put a FakeWebBrowser in every slot; with
        // a real browser this pointer would be wrong.
        return static_cast<brevant::FakeWebBrowser*>(slot(w).wb->browser());
    }
    // A search-times answer, read: each entry an id and its average.
    void answer(const std::vector<std::pair<int, std::uint32_t>>& times)
    {
        auto& list = Access::Response(f()).searchtimes;
        list.clear();
        // Entries are matched by id alone; "x" stands for every name, so a test can send ids the
        // form has no database for, such as 7.
        for (auto [id, average] : times)
            list.push_back({ "x", id, average });
        // Timers start before the navigations, in the order the end-to-end test times for a real
        // answer, so the panels are already counting when the browsers are sent off.
        Access::StartSearchTimers(f());
        Access::NavigateSearchResults(f());
    }
    bool revealed(Website w)
    {
        auto* pager = f().ui.pgcResults;
        // A tab counts as revealed only if the whole pager is shown too; after a failed answer the
        // pager stays hidden even though the tabs exist.
        return !pager->isHidden() && pager->isTabVisible(pager->indexOf(slot(w).tb));
    }
    // A queued database still counts as waiting: its panel stays up and its timer keeps running
    // until a free tick reveals it.
    bool waiting(Website w) { return !slot(w).pnl->isHidden() && slot(w).tmr->isActive(); }
    QWidget* activeTab() { return f().ui.pgcResults->currentWidget(); }
};

// Each database runs alone, with the previous one's answer replaced, so this checks the same
// countdown for all five.
TEST_F(SearchRun, EachDatabaseCountsDownFromAveragePlusFiveAndRevealsItsTab)
{
    for (Website w : kAll) {
        SCOPED_TRACE(nameOf(w));
        DatabaseSlot& s = slot(w);
        answer({ { brevant::websiteId(w), 0 } });
        EXPECT_TRUE(waiting(w));
        EXPECT_FALSE(revealed(w));
        // Average 0 plus five gives a target of 5; the label starts at "5 Sec" and the bar's
        // maximum is one less than the target.
        EXPECT_EQ(Access::WaitTarget(f(), w), 5u);
        EXPECT_EQ(s.lblTime->text(), "5 Sec");
        EXPECT_EQ(s.prgInfo->maximum(), 4);
        EXPECT_EQ(s.prgInfo->value(), 0);
        EXPECT_EQ(s.tmr->interval(), 1000);
        // Tick n shows 5 - n seconds left and bar value n, so ticks 1 to 4 show 4 down to 1
        // without a reveal.
        for (int second = 1; second <= 4; ++second) {
            Access::Tick(f(), w);
            EXPECT_EQ(s.lblTime->text(), QString::number(5 - second) + " Sec");
            EXPECT_EQ(s.prgInfo->value(), second);
            EXPECT_EQ(s.lblInfo->text(), "Waiting for data to be returned...");
            EXPECT_FALSE(revealed(w));
        }
        // The fifth tick reaches the target, hides the panel, stops the timer and makes this tab
        // the active one.
        Access::Tick(f(), w);
        EXPECT_TRUE(revealed(w));
        EXPECT_EQ(activeTab(), s.tb);
        EXPECT_TRUE(s.pnl->isHidden());
        EXPECT_FALSE(s.tmr->isActive());
        EXPECT_FALSE(Access::BusyFetchingData(f()));
        // Every listed database's browser went to its search at once.
        EXPECT_EQ(browser(w)->navigations().size(), 1u);
    }
}

TEST_F(SearchRun, TimeUpWhileAnotherTabIsRevealedQueuesThenRevealsOnTheNextFreeTick)
{
    const Website w = Website::Wipo;
    DatabaseSlot& s = slot(w);
    // Average 1 gives a target of 6, so the five ticks below leave it one short of its reveal.
    answer({ { brevant::websiteId(w), 1 } });
    for (int i = 0; i < 5; ++i)
        Access::Tick(f(), w);
    // With the busy flag set, the tick that reaches the target cannot reveal; the database is
    // queued instead.
    Access::BusyFetchingData(f()) = true;
    Access::Tick(f(), w);
    EXPECT_FALSE(revealed(w));
    // A maximum of 0 turns the bar into a marquee, and the seconds label is blanked because no
    // countdown is left.
    EXPECT_EQ(s.prgInfo->maximum(), 0); // marquee
    EXPECT_EQ(s.lblInfo->text(), "Request Queued... Waiting for current action to complete.");
    EXPECT_EQ(s.lblTime->text(), "");
    EXPECT_TRUE(waiting(w));
    Access::Tick(f(), w); // still busy
    EXPECT_FALSE(revealed(w));

    Access::BusyFetchingData(f()) = false;
    // The first tick after the flag clears reveals the tab; the count is not restarted, so one
    // tick is enough.
    Access::Tick(f(), w);
    EXPECT_TRUE(revealed(w));
    EXPECT_FALSE(s.tmr->isActive());
    // The next search's reset brings the bar back from its marquee.
    Access::ResetSearchResults(f());
    EXPECT_NE(s.prgInfo->maximum(), 0);
}

TEST_F(SearchRun, PanelsStackInAnswerOrderUnknownIdsKeepTheirPlaceAndTheLastToFinishIsActive)
{
    // Ids 2, 1 and 0 are Wipo, EspaceNet and USPTO; id 7 matches no database and starts nothing.
    answer({ { 2, 2 }, { 1, 0 }, { 7, 0 }, { 0, 1 } });
    // A panel's top is its 1-based position in the answer times the panel height plus 10; position
    // 3 belongs to the unknown id, so USPTO, fourth, sits at 4 * height + 10.
    const int height = slot(Website::Wipo).pnl->height();
    EXPECT_EQ(slot(Website::Wipo).pnl->y(), height + 10);
    EXPECT_EQ(slot(Website::EspaceNet).pnl->y(), 2 * height + 10);
    EXPECT_EQ(slot(Website::USPTO).pnl->y(), 4 * height + 10);
    for (Website w : { Website::GooglePatents, Website::USPTOApplications }) {
        EXPECT_FALSE(waiting(w));
        EXPECT_FALSE(slot(w).wb->hasBrowser() && !browser(w)->navigations().empty());
    }

    std::vector<Website> order;
    // Targets are 7, 5 and 6 (averages 2, 0, 1 plus five), so seven rounds of ticks reveal
    // EspaceNet on the fifth, USPTO on the sixth and Wipo on the seventh.
    for (int second = 1; second <= 7; ++second)
        for (Website w : { Website::Wipo, Website::EspaceNet, Website::USPTO })
            if (slot(w).tmr->isActive()) {
                Access::Tick(f(), w);
                if (revealed(w))
                    order.push_back(w);
            }
    EXPECT_EQ(order, (std::vector<Website> { Website::EspaceNet, Website::USPTO, Website::Wipo }));
    // The last reveal takes the active tab, so Wipo ends in front.
    EXPECT_EQ(activeTab(), slot(Website::Wipo).tb);
}

// Every database ticked: the fifth panel in the stack still ends inside the
// form, whose size is fixed.
TEST_F(SearchRun, FiveStackedPanelsFitInTheForm)
{
    // Ids 0 to 4 put all five panels in the stack; the fifth is the lowest and the one that could
    // run past the form.
    answer({ { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 } });
    for (Website w : kAll) {
        SCOPED_TRACE(nameOf(w));
        EXPECT_TRUE(waiting(w));
        // The form's maximum height bounds it, so the lowest pixel of each panel must lie above
        // that limit.
        EXPECT_LE(slot(w).pnl->geometry().bottom(), f().ui.tlbrMain->maximumHeight() - 1);
        EXPECT_TRUE(slot(w).pnl->rect().contains(slot(w).prgInfo->geometry()));
    }
}

TEST_F(SearchRun, NextAnswerStopsTheTimersOfDatabasesItLeavesOut)
{
    // EspaceNet and USPTO both get a target of 8; EspaceNet is two ticks in when the next answer
    // comes.
    answer({ { 1, 3 }, { 0, 3 } });
    Access::Tick(f(), Website::EspaceNet);
    Access::Tick(f(), Website::EspaceNet);
    // The reset alone leaves the timers running.
    Access::ResetSearchResults(f());
    EXPECT_TRUE(slot(Website::EspaceNet).tmr->isActive());

    // Wipo gets 5 and USPTO 6; EspaceNet is left out, so its panel is hidden and its timer
    // stopped.
    answer({ { 2, 0 }, { 0, 1 } });
    DatabaseSlot& espacenet = slot(Website::EspaceNet);
    EXPECT_TRUE(espacenet.pnl->isHidden());
    EXPECT_FALSE(espacenet.tmr->isActive());
    // The new answer clears every counter, which is why USPTO has to count its full new target of
    // 6 from zero.
    EXPECT_EQ(Access::Counters(f()), std::vector<std::int32_t>(5, 0));
    EXPECT_TRUE(waiting(Website::Wipo));
    // A database in both answers keeps its running timer and counts towards
    // its new target.
    EXPECT_TRUE(waiting(Website::USPTO));
    // Five ticks fall one short of 6; the sixth below reveals USPTO, while EspaceNet stays hidden.
    for (int i = 0; i < 5; ++i)
        Access::Tick(f(), Website::USPTO);
    EXPECT_FALSE(revealed(Website::USPTO));
    Access::Tick(f(), Website::USPTO);
    EXPECT_TRUE(revealed(Website::USPTO));
    EXPECT_FALSE(revealed(Website::EspaceNet));
}

TEST_F(SearchRun, BrowsersGoToTheirQueriesAndWipoPostsItsForm)
{
    f().ui.edtTitle->setText("motor and axial");
    // All five ids, so each fake browser gets exactly one navigation from the title alone.
    answer({ { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 } });
    for (Website w : kAll) {
        SCOPED_TRACE(nameOf(w));
        ASSERT_EQ(browser(w)->navigations().size(), 1u);
        const auto& nav = browser(w)->navigations().front();
        if (w == Website::Wipo) {
            EXPECT_TRUE(nav.url.toString().endsWith("/patentscope/search/en/advancedSearch.jsf"));
            // Only Wipo posts: the title's words are prefixed with the EN_TI field and URL-encoded
            // into a form body ending in CRLF, with one Content-Type header.
            EXPECT_TRUE(
                nav.postData.startsWith("advancedSearchForm%3AcommandAdvancedSearch=Search&simpleSearch="
                                        "(EN_TI%3Amotor+and+EN_TI%3Aaxial)&"));
            EXPECT_TRUE(nav.postData.endsWith("\r\n"));
            ASSERT_EQ(nav.headers.size(), 1);
            EXPECT_EQ(nav.headers[0].first, "Content-Type");
            EXPECT_EQ(nav.headers[0].second, "application/x-www-form-urlencoded");
        } else {
            EXPECT_TRUE(nav.postData.isEmpty());
        }
    }
    const QString google
        = browser(Website::GooglePatents)->navigations().front().url.toString(QUrl::FullyEncoded);
    // Google joins the words with upper-case AND and asks for view 0, the list view.
    EXPECT_TRUE(google.endsWith("/patents?q=(motor+AND+axial)&rview=0")) << google.toStdString();
    const QString uspto = browser(Website::USPTO)->navigations().front().url.toString(QUrl::FullyEncoded);
    // USPTO puts the title under the ttl field of a full-text query; the slash and spaces come
    // back encoded.
    EXPECT_TRUE(uspto.contains("Query=ttl%2F(motor+and+axial)&d=PTXT")) << uspto.toStdString();
}

TEST_F(SearchRun, SelectAllTicksEveryDatabase)
{
    f().ui.btnSelectAll->click();
    for (int i = 0; i < f().ui.ckgrpWebsites->count(); ++i)
        EXPECT_TRUE(f().ui.ckgrpWebsites->isChecked(i)) << i;
}

// ---- "Perform Search" against a local report service

class PerformSearch : public SearchRun
{
protected:
    void SetUp() override
    {
        // The default answer has no search times, so a click that gets through starts nothing
        // unless a test sets its own answer.
        answerWith("");
        Access::Exchange(f()).setServer("127.0.0.1", service.port());
    }
    // The service's answer to a search: these wait times, this code.
    void answerWith(const std::string& times, int code = 9)
    {
        // Code 9 is the answer that starts a run; the test with code 7 shows any other code leaves
        // the timers idle.
        service.answerEvery("<klevresponse>" + times + "<statuscd>" + std::to_string(code)
            + "</statuscd><message>ok</message><searchguid>{S}</searchguid></klevresponse>");
    }
    // The request documents the service received, decoded.
    std::vector<std::string> received()
    {
        std::vector<std::string> out;
        for (const std::string& target : service.targets())
            out.push_back(httplib::detail::decode_url(target.substr(target.find('?') + 1), false));
        return out;
    }
    void tickDatabases(const std::vector<int>& checkIndexes)
    {
        // Indexes are check-box positions, not website ids: 4 is Wipo and 1 is Google Patents, as
        // the send test shows.
        for (int i : checkIndexes)
            f().ui.ckgrpWebsites->setChecked(i, true);
    }
    bool onResultsPage() { return f().ui.tlbrMain->currentWidget() == f().ui.tbPatentResults; }

    brevant::test::StandInService service;
};

TEST_F(PerformSearch, RefusesWithoutADatabaseOrWithoutAnyTextAndSendsNothing)
{
    struct Case
    {
        const char* what;
        bool tick;
        const char* title;
        const char* message;
    };
    // The cases share the form: the first leaves every box unticked, the second ticks box 0 and
    // clears the title; the message is matched exactly as the form shows it.
    for (const Case& c : { Case { "no database", false, "motor", "Please select a database to search." },
             Case { "no text", true, "", "Please eneter a value to search for." } }) {
        SCOPED_TRACE(c.what);
        if (c.tick)
            tickDatabases({ 0 });
        f().ui.edtTitle->setText(c.title);
        f().ui.btnPerformSearch->click();
        EXPECT_FALSE(f().ui.pnlMessage->isHidden());
        EXPECT_EQ(f().ui.pnlMessage->caption(), "Information");
        EXPECT_EQ(f().ui.mmoMessage->toPlainText(), c.message);
        EXPECT_FALSE(onResultsPage());
    }
    EXPECT_TRUE(received().empty());
}

// The current profile's sites cannot search a query that only excludes, nor
// "or not" in a group: the same panel as the two refusals above, nothing sent
// to the report service or to a database. The classic profile sends it.
TEST_F(PerformSearch, CurrentProfileRefusesWhatItsSitesCannotSearchAndSendsNothing)
{
    struct Case
    {
        const char* rule;
        const char* title;
        const char* body;
        const char* says;
    };
    // All five boxes stay ticked across the cases, so only the query text decides whether the
    // current profile refuses.
    tickDatabases({ 0, 1, 2, 3, 4 });
    Access::Profile(f()) = brevant::DatabaseProfile::Current;
    for (const Case& c :
        { Case { "lone NOT", "not diesel", "", "Please enter at least one word to search for" },
            Case { "lone NOT in every field", "not diesel", "not petrol",
                "Please enter at least one word to search for" },
            Case { "OR NOT in a group", "motor", "coil or not brush",
                "The group \"(coil or not brush)\" in the body cannot be searched" } }) {
        SCOPED_TRACE(c.rule);
        f().ui.edtTitle->setText(c.title);
        f().ui.edtBody->setText(c.body);
        f().ui.btnPerformSearch->click();
        EXPECT_FALSE(f().ui.pnlMessage->isHidden());
        EXPECT_EQ(f().ui.pnlMessage->caption(), "Information");
        EXPECT_TRUE(f().ui.mmoMessage->toPlainText().startsWith(c.says))
            << f().ui.mmoMessage->toPlainText().toStdString();
        EXPECT_FALSE(onResultsPage());
    }
    EXPECT_TRUE(received().empty());
    // Refusal happens before the cache clear as well as before any navigation, so no browser is
    // touched.
    for (Website w : kAll) {
        EXPECT_TRUE(browser(w)->navigations().empty()) << nameOf(w);
        EXPECT_EQ(browser(w)->cacheClears(), 0) << nameOf(w);
    }

    // The same lone NOT under the classic profile reaches the service, with one request in all
    // since the refusals sent none.
    Access::Profile(f()) = brevant::DatabaseProfile::Classic;
    f().ui.edtTitle->setText("not diesel");
    f().ui.edtBody->clear();
    f().ui.btnPerformSearch->click();
    EXPECT_EQ(received().size(), 1u);
}

TEST_F(PerformSearch, SendsTheTickedDatabasesInCheckOrderAndStartsTheRunOnTheAnswer)
{
    answerWith("<searchtimes><websitename>Wipo</websitename><websiteid>2</websiteid><averagetime>3"
               "</averagetime></searchtimes><searchtimes><websitename>Google Patents</websitename>"
               "<websiteid>3</websiteid><averagetime>0</averagetime></searchtimes>");
    tickDatabases({ 4, 1 }); // Wipo, Google Patents
    // Spaces alone pass the empty-text check and go out verbatim in the title element below.
    f().ui.edtTitle->setText("   "); // spaces are a value
    f().ui.edtBody->setText("coil");
    f().ui.btnPerformSearch->click();

    const std::vector<std::string> sent = received();
    ASSERT_EQ(sent.size(), 1u);
    const std::string& doc = sent[0];
    EXPECT_NE(doc.find("<statuscd>2</statuscd>"), std::string::npos) << doc;
    const std::size_t google
        = doc.find("<searchlist><websitename>Google Patents</websitename><websiteid>3</websiteid>"
                   "<title>   </title><body>coil</body><getimages>0</getimages></searchlist>");
    const std::size_t wipo = doc.find("<searchlist><websitename>Wipo</websitename><websiteid>2</websiteid>");
    EXPECT_NE(google, std::string::npos) << doc;
    EXPECT_NE(wipo, std::string::npos) << doc;
    // Google, box 1, comes before Wipo, box 4, in the request: the list follows the check boxes,
    // not the order they were ticked in.
    EXPECT_LT(google, wipo);
    EXPECT_EQ(doc.find("<o>"), std::string::npos);

    EXPECT_TRUE(onResultsPage());
    EXPECT_TRUE(waiting(Website::Wipo));
    EXPECT_TRUE(waiting(Website::GooglePatents));
    // Wipo's average of 3 plus five gives 8 seconds.
    EXPECT_EQ(slot(Website::Wipo).lblTime->text(), "8 Sec");
    EXPECT_EQ(browser(Website::Wipo)->navigations().size(), 1u);
    EXPECT_EQ(browser(Website::GooglePatents)->navigations().size(), 1u);
    // The browsers' cache is cleared once per search, before the navigation.
    EXPECT_EQ(browser(Website::Wipo)->cacheClears(), 1);
    // A search loads Google's list view; the view switch is for stored searches.
    EXPECT_TRUE(f().ui.rdgrpGooglePatents->isHidden());
}

// The averages as the service sends them: one that is missing, negative or
// not a whole number waits 5 seconds, one over an hour waits an hour and 5;
// the run starts either way.
TEST_F(PerformSearch, EveryAverageInTheAnswerGivesAWaitThatEnds)
{
    struct Row
    {
        const char* what;
        const char* average; // the element, or nothing
        const char* shown;
    };
    const Row rows[] = {
        { "missing", "", "5 Sec" },
        { "negative", "<averagetime>-7</averagetime>", "5 Sec" },
        { "a fraction", "<averagetime>2.5</averagetime>", "5 Sec" },
        { "letters", "<averagetime>soon</averagetime>", "5 Sec" },
        { "empty", "<averagetime></averagetime>", "5 Sec" },
        { "over an hour", "<averagetime>90000</averagetime>", "3605 Sec" },
        { "too large for the wire", "<averagetime>4294967295</averagetime>", "5 Sec" },
        { "an ordinary one", "<averagetime>3</averagetime>", "8 Sec" },
    };
    tickDatabases({ 4 }); // Wipo
    f().ui.edtTitle->setText("motor");
    // An answer that cannot be read would end the search in a message box.
    QString errorBox;
    // A modal box blocks the click in its own event loop; this timer fires inside that loop every
    // 20 ms, records the text and closes the box so the click can return.
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            errorBox = box->text();
            box->close();
        }
    });
    boxWatch.start(20);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        answerWith(std::string("<searchtimes><websitename>Wipo</websitename><websiteid>2</websiteid>")
            + row.average + "</searchtimes>");
        // Each row clicks again, so the message panel from the last row is hidden first.
        f().ui.pnlMessage->hide();
        f().ui.btnPerformSearch->click();
        EXPECT_EQ(errorBox, QString());
        errorBox.clear();
        EXPECT_TRUE(waiting(Website::Wipo));
        EXPECT_EQ(slot(Website::Wipo).lblTime->text(), row.shown);
        // Stopping the timer leaves no countdown running into the next row's answer.
        slot(Website::Wipo).tmr->stop();
    }
}

TEST_F(PerformSearch, OtherAnswersAndFailuresStartNothingButStillShowTheResultsPage)
{
    // Code 7 still moves to the results page, but no timer starts and the pager stays hidden.
    answerWith("", 7);
    tickDatabases({ 0 });
    f().ui.edtTitle->setText("motor");
    f().ui.btnPerformSearch->click();
    EXPECT_TRUE(onResultsPage());
    EXPECT_FALSE(waiting(Website::EspaceNet));
    EXPECT_TRUE(f().ui.pgcResults->isHidden());
    EXPECT_FALSE(f().ui.rdgrpGooglePatents->isHidden()); // Google was not ticked

    f().ui.tlbrMain->setCurrentWidget(f().ui.tbSearchPatents);
    // Nothing accepts connections on this port, so the send fails and the Error panel appears
    // while the results page still shows.
    brevant::test::RefusedPort refused;
    Access::Exchange(f()).setServer("127.0.0.1", refused.port());
    f().ui.btnPerformSearch->click();
    EXPECT_TRUE(onResultsPage());
    EXPECT_EQ(f().ui.pnlMessage->caption(), "Error");
    EXPECT_FALSE(waiting(Website::EspaceNet));
}

} // namespace

// ---- The Google view switch: a stored search shown again in either view

class GoogleViewSwitch : public SearchRun
{
};

TEST_F(GoogleViewSwitch, ShowsTheCurrentStoredSearchInTheChosenView)
{
    brevant::TViewMySearchesItem stored;
    stored.websitename = "Google Patents";
    stored.websiteid = 3;
    stored.title = "motor";
    stored.abstract = "spin*";
    // The stored search is turned into a row and put at the current position, which is the search
    // the view buttons show again.
    const brevant::SearchCells row = brevant::SearchRow(stored);
    Access::MySearches(f()).createDataSet();
    Access::MySearches(f()).insertAtCurrent(row);

    RadioGroup* views = f().ui.rdgrpGooglePatents;
    // Each click navigates once: button 1 asks for view 1, then button 0 for view 0.
    views->button(1)->click();
    views->button(0)->click();
    const auto& navs = browser(Website::GooglePatents)->navigations();
    ASSERT_EQ(navs.size(), 2u);
    // Title and abstract are each put in brackets and joined with AND; the abstract's trailing
    // asterisk is not in the query.
    EXPECT_TRUE(navs[0].url.toString(QUrl::FullyEncoded).endsWith("/patents?q=(motor)+AND+(spin)&rview=1"))
        << navs[0].url.toString().toStdString();
    EXPECT_TRUE(navs[1].url.toString(QUrl::FullyEncoded).endsWith("&rview=0"));
}

// A stored search that the current profile cannot search is neither shown
// again nor switched to another view.
TEST_F(GoogleViewSwitch, StoredSearchTheCurrentProfileCannotSearchIsRefused)
{
    brevant::TViewMySearchesItem stored;
    stored.websitename = "Google Patents";
    stored.websiteid = 3;
    stored.title = "not diesel";
    Access::MySearches(f()).createDataSet();
    Access::MySearches(f()).insertAtCurrent(brevant::SearchRow(stored));
    // Under the current profile a lone NOT is refused, as in a direct search.
    Access::Profile(f()) = brevant::DatabaseProfile::Current;

    // The button is enabled by hand because its state otherwise depends on a login this test does
    // not make.
    f().ui.btnMySearchesViewData->setEnabled(true); // as when logged in
    f().ui.btnMySearchesViewData->click();
    EXPECT_EQ(f().ui.pnlMessage->caption(), "Information");
    EXPECT_TRUE(f().ui.mmoMessage->toPlainText().startsWith("Please enter at least one word to search for"));
    // After the refusal, switching the view sends the browser nowhere either.
    f().ui.rdgrpGooglePatents->button(1)->click();
    EXPECT_TRUE(browser(Website::GooglePatents)->navigations().empty());
}
