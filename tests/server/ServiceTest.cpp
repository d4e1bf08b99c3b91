#include "ClientSide.h"
#include "PgCluster.h"
#include "server/auth/Credentials.h"
#include "server/http/HttpFront.h"
#include "server/service/ReportService.h"
#include "server/storage/Migrations.h"
#include "server/storage/SqlStore.h"
#include "server/storage/Sqlite.h"
#include "server/storage/SqliteStore.h"
#include "server/storage/Store.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <functional>
#include <sodium.h>
#include <sqlite3.h>
#include <sstream>

using namespace brevant;
using namespace brevant::server;
namespace fs = std::filesystem;

namespace {

class FakeComposer : public PdfComposer
{
public:
    bool compose(const ReportPdfInput& input, const std::string& path, std::string& error) override
    {
        last = input;
        std::ofstream(path, std::ios::binary) << "%PDF-1.4 fake " << input.reportName;
        if (fail) {
            error = "renderer down";
            return false;
        }
        return true;
    }
    ReportPdfInput last;
    bool fail = false;
};

std::string readFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The text of the first base64 part of an .eml file.
std::string mailBody(const std::string& eml)
{
    auto start = eml.find("Content-Transfer-Encoding: base64\r\n\r\n");
    if (start == std::string::npos)
        return {};
    start += 37;
    auto end = eml.find("--", start);
    std::string b64;
    for (char c : eml.substr(start, end - start))
        if (c != '\r' && c != '\n')
            b64 += c;
    std::string out(b64.size(), '\0');
    size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.c_str(), b64.size(),
        nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(len);
    return out;
}

enum class Backend { Sqlite, Postgres };

std::string backendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// Every test here runs on both stores: what the service promises does not
// depend on the database behind it.
class ServiceTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("brevant-service-" + randomToken());
        fs::create_directories(dir);
        dbArgument = GetParam() == Backend::Sqlite ? (dir / "db.sqlite").string()
                                                   : server::testing::PgCluster::shared().newDatabase();
        store = openStore(dbArgument);
        MailSettings m;
        m.outboxDir = (dir / "outbox").string();
        mailer = std::make_unique<Mailer>(m);
        options.reportsDir = (dir / "reports").string();
        restart();
    }
    // A new service on the same store, with the options as they are now.
    void restart()
    {
        service
            = std::make_unique<ReportService>(*store, *mailer, &composer, options, [this] { return now; });
        service->onPageQueued = [this] { ++queued; };
    }
    void TearDown() override { fs::remove_all(dir); }

    TKLEVResponse call(TKLEVRequest r, const std::string& from = "192.0.2.1")
    {
        return service->handle(r, RequestContext { "http://svc:8080", from });
    }

    TKLEVRequest account(const std::string& user, const std::string& password = "secret")
    {
        TKLEVRequest r;
        r.userprofile.firstname = "Ann";
        r.userprofile.lastname = "Lee";
        r.userprofile.username = user;
        r.userprofile.password = password;
        return r;
    }

    // Registers and returns a request carrying the new session.
    TKLEVRequest signedUp(const std::string& user)
    {
        auto r = account(user);
        r.statuscd = code::Register;
        auto a = call(r);
        EXPECT_EQ(a.statuscd, code::Registered) << a.messagetext;
        r.userprofile.guid = a.guid;
        return r;
    }

    TKLEVResponse addPage(TKLEVRequest r, const std::string& report, const std::string& url,
        const std::string& imageGuid, int site = 1)
    {
        r.statuscd = code::AddPage;
        r.reportname = report;
        r.addpageurl = url;
        r.imageguid = imageGuid;
        r.requestwebsiteid = site;
        r.patentno = "EP1234567";
        r.patenttitle = "Widget";
        return call(r);
    }

    TKLEVResponse refresh(TKLEVRequest r)
    {
        r.statuscd = code::Refresh;
        return call(r);
    }

    // Runs SQL on the store's database directly, as an operator would.
    void sql(const std::string& text)
    {
        auto h = dynamic_cast<SqlStore&>(*store).hold();
        h->session().exec(text);
    }

    fs::path dir;
    std::string dbArgument;
    ServiceOptions options;
    std::unique_ptr<Store> store;
    std::unique_ptr<Mailer> mailer;
    FakeComposer composer;
    std::unique_ptr<ReportService> service;
    int64_t now = 1'800'000'000;
    int queued = 0;
};

TEST_P(ServiceTest, StorageSurvivesReopeningAndMigratesOnce)
{
    auto r = signedUp("ann@x.org");
    const int version = store->schemaVersion();
    EXPECT_GT(version, 0);
    store.reset();
    auto again = openStore(dbArgument);
    EXPECT_EQ(again->schemaVersion(), version);
    auto a = again->accountByName("ANN@X.ORG");
    ASSERT_TRUE(a);
    EXPECT_NE(a->passwordHash, "secret");
    EXPECT_TRUE(verifyPassword(a->passwordHash, "secret"));
}

TEST_P(ServiceTest, RegistrationRefusals)
{
    struct Case
    {
        const char *first, *last, *user, *password, *expect;
    };
    signedUp("taken@x.org");
    const Case cases[] = {
        { "", "Lee", "a@x.org", "pw", "first name" },
        { "Ann", " ", "a@x.org", "pw", "last name" },
        { "Ann", "Lee", "no-at-sign", "pw", "e-mail address" },
        { "Ann", "Lee", "a@x.org", "", "password" },
        { "Ann", "Lee", "TAKEN@x.org", "pw", "already registered" },
    };
    for (const auto& c : cases) {
        TKLEVRequest r;
        r.statuscd = code::Register;
        r.userprofile = TUserProfile { "", c.first, c.last, c.user, c.password, 0 };
        auto a = call(r);
        EXPECT_EQ(a.statuscd, code::RegisterRefused) << c.user;
        EXPECT_NE(a.messagetext.find(c.expect), std::string::npos) << a.messagetext;
        EXPECT_TRUE(a.guid.empty());
        EXPECT_EQ(a.userprofile, TUserProfile {});
    }
}

TEST_P(ServiceTest, LoginGivesAFreshSessionAndTheLists)
{
    auto reg = signedUp("ann@x.org");
    EXPECT_EQ(reg.userprofile.guid.size(), 38u);
    EXPECT_EQ(reg.userprofile.guid.front(), '{');

    auto bad = account("ann@x.org", "wrong");
    bad.statuscd = code::Login;
    EXPECT_EQ(call(bad).statuscd, code::Refused);
    auto nobody = account("bob@x.org");
    nobody.statuscd = code::Login;
    EXPECT_EQ(call(nobody).statuscd, code::Refused);

    auto good = account("Ann@X.org");
    good.statuscd = code::Login;
    auto a = call(good);
    ASSERT_EQ(a.statuscd, code::LoggedIn) << a.messagetext;
    EXPECT_NE(a.guid, reg.userprofile.guid);
    ASSERT_NE(a.userprofile, TUserProfile {});
    EXPECT_EQ(a.userprofile.guid, a.guid);
    EXPECT_EQ(a.userprofile.firstname, "Ann");
    EXPECT_EQ(a.userprofile.password, "");
    // Both sessions work.
    EXPECT_EQ(refresh(reg).statuscd, code::Lists);
    good.userprofile.guid = a.guid;
    EXPECT_EQ(refresh(good).statuscd, code::Lists);
}

TEST_P(ServiceTest, SessionsExpireAfterIdleTimeButNotWhileUsed)
{
    auto r = signedUp("ann@x.org");
    now += 11 * 3600;
    EXPECT_EQ(refresh(r).statuscd, code::Lists); // moves the expiry on
    now += 11 * 3600;
    EXPECT_EQ(refresh(r).statuscd, code::Lists);
    now += 13 * 3600;
    auto a = refresh(r);
    EXPECT_EQ(a.statuscd, code::Failed);
    EXPECT_EQ(a.userprofile, TUserProfile {});
    EXPECT_TRUE(a.viewdownloadreports.empty());
}

TEST_P(ServiceTest, ActionsNeedAKnownSession)
{
    signedUp("ann@x.org");
    struct Case
    {
        int request, answer;
    };
    for (Case c : { Case { code::Refresh, code::Failed }, Case { code::AddPage, code::Failed },
             Case { code::PrintReport, code::Failed }, Case { code::EmailReport, code::EmailReport },
             Case { code::UpdateDetails, code::UpdateDetails } }) {
        for (const char* guid : { "", "{00000000-0000-0000-0000-000000000000}" }) {
            TKLEVRequest r = account("ann@x.org");
            r.statuscd = c.request;
            r.userprofile.guid = guid;
            r.reportname = "R";
            auto a = call(r);
            EXPECT_EQ(a.statuscd, c.answer) << c.request;
            EXPECT_NE(a.messagetext.find("log in"), std::string::npos);
            EXPECT_EQ(a.userprofile, TUserProfile {});
        }
    }
    TKLEVRequest unknown;
    unknown.statuscd = 99;
    EXPECT_EQ(call(unknown).statuscd, code::Failed);
}

TEST_P(ServiceTest, AccountsSeeOnlyTheirOwnData)
{
    auto ann = signedUp("ann@x.org");
    auto bob = signedUp("bob@x.org");
    ASSERT_EQ(addPage(ann, "Ann report", "http%3A%2F%2Fa%2F1", "{A1}").statuscd, code::AddPage);
    ASSERT_EQ(addPage(bob, "Bob report", "http%3A%2F%2Fb%2F1", "{B1}").statuscd, code::AddPage);

    auto lists = refresh(ann);
    ASSERT_EQ(lists.viewdownloadreports.size(), 1u);
    EXPECT_EQ(lists.viewdownloadreports[0].reportname, "Ann report");
    ASSERT_EQ(lists.pendingimages.size(), 1u);
    EXPECT_EQ(lists.pendingimages[0].imageguid, "{A1}");

    // Bob's report name and page identifier mean nothing to Ann.
    auto print = ann;
    print.statuscd = code::PrintReport;
    print.reportname = "Bob report";
    auto a = call(print);
    EXPECT_EQ(a.statuscd, code::Failed);
    EXPECT_TRUE(a.ReportDownloadPath.empty());
    EXPECT_EQ(addPage(ann, "Ann report", "http%3A%2F%2Fa%2F2", "{B1}").statuscd, code::Failed);
    EXPECT_EQ(refresh(bob).pendingimages.size(), 1u);
}

TEST_P(ServiceTest, AddPageRefusesWhatCannotBeCaptured)
{
    auto r = signedUp("ann@x.org");
    struct Case
    {
        const char *report, *url;
        int site;
    };
    const Case cases[] = {
        { "", "http%3A%2F%2Fa%2F", 1 },
        { "  ", "http%3A%2F%2Fa%2F", 1 },
        { "R", "file%3A%2F%2F%2Fetc%2Fpasswd", 1 },
        { "R", "javascript%3Aalert%281%29", 1 },
        { "R", "", 1 },
        { "R", "http%3A%2F%2Fa%2F", 9 },
    };
    for (const auto& c : cases) {
        auto a = addPage(r, c.report, c.url, randomGuid(), c.site);
        EXPECT_EQ(a.statuscd, code::Failed) << c.url;
    }
    EXPECT_EQ(queued, 0);
    EXPECT_TRUE(refresh(r).pendingimages.empty());
}

TEST_P(ServiceTest, AddPageQueuesOncePerIdentifierAndUndoesTheExtraEscaping)
{
    auto r = signedUp("ann@x.org");
    auto a = addPage(r, "Q1", "https%3A%2F%2Fexample.org%2Fp%3Fq%3Da%20b", "{P1}", 3);
    EXPECT_EQ(a.statuscd, code::AddPage);
    EXPECT_NE(a.messagetext.find("Q1"), std::string::npos);
    ASSERT_NE(a.userprofile, TUserProfile {});
    EXPECT_EQ(addPage(r, "Q1", "https%3A%2F%2Fexample.org%2F", "{P1}", 3).statuscd, code::AddPage);
    EXPECT_EQ(queued, 1);
    auto job = store->nextCapture();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->url, "https://example.org/p?q=a b");
    EXPECT_EQ(job->websiteId, 3);
    auto lists = refresh(r);
    ASSERT_EQ(lists.pendingimages.size(), 1u);
    EXPECT_EQ(lists.pendingimages[0].status, 0);
    EXPECT_EQ(lists.pendingimages[0].websiteid, 3);
    EXPECT_EQ(lists.pendingimages[0].reportname, "Q1");
}

TEST_P(ServiceTest, ReportsAlwaysBelongToAListedSearch)
{
    // A page added without any search gets a search of its own.
    auto ann = signedUp("ann@x.org");
    addPage(ann, "R1", "http%3A%2F%2Fa%2F", "{P1}");
    auto lists = refresh(ann);
    ASSERT_EQ(lists.viewdownloadreports.size(), 1u);
    ASSERT_FALSE(lists.viewmysearches.empty());
    EXPECT_EQ(lists.viewdownloadreports[0].searchguid, lists.viewmysearches[0].searchguid);

    // A search run before logging in is claimed by the account that adds a
    // page from it.
    TKLEVRequest anon;
    anon.statuscd = code::Search;
    anon.searchlist = { { "x", 0, "drill", "", "" } };
    auto s = call(anon);
    ASSERT_EQ(s.statuscd, code::SearchTimes);
    auto bob = signedUp("bob@x.org");
    bob.searchguid = s.searchguid;
    addPage(bob, "R2", "http%3A%2F%2Fb%2F", "{P2}");
    lists = refresh(bob);
    ASSERT_EQ(lists.viewdownloadreports.size(), 1u);
    EXPECT_EQ(lists.viewdownloadreports[0].searchguid, s.searchguid);
    ASSERT_EQ(lists.viewmysearches.size(), 1u);
    EXPECT_EQ(lists.viewmysearches[0].title, "drill");
    EXPECT_EQ(lists.viewmysearches[0].websitename, "USPTO");
    // Ann cannot take Bob's search.
    ann.searchguid = s.searchguid;
    addPage(ann, "R3", "http%3A%2F%2Fa%2F", "{P3}");
    for (const auto& rep : refresh(ann).viewdownloadreports)
        EXPECT_NE(rep.searchguid, s.searchguid);
}

TEST_P(ServiceTest, SearchTimesUseMeasuredLoadTimes)
{
    auto r = signedUp("ann@x.org");
    r.statuscd = code::Search;
    r.searchlist = { { "", 1, "t", "", "" }, { "", 4, "t", "", "" }, { "", 42, "t", "", "" } };
    auto a = call(r);
    ASSERT_EQ(a.statuscd, code::SearchTimes);
    ASSERT_EQ(a.searchtimes.size(), 2u); // the unknown database is skipped
    EXPECT_EQ(a.searchtimes[0].websitename, "EspaceNet");
    EXPECT_EQ(a.searchtimes[0].averagetime, 8u);
    EXPECT_EQ(a.searchtimes[1].websitename, "USPTO Applications");
    EXPECT_EQ(a.searchguid.size(), 38u);

    auto page = addPage(r, "R", "http%3A%2F%2Fa%2F", "{P1}", 1);
    auto job = store->nextCapture();
    ASSERT_TRUE(job);
    store->finishCapture(job->pageId, 2, "png", "", 12'300);
    a = call(r);
    EXPECT_EQ(a.searchtimes[0].averagetime, 13u);
    EXPECT_EQ(a.searchtimes[1].averagetime, 6u);

    r.searchlist = { { "", -1, "t", "", "" } };
    EXPECT_EQ(call(r).statuscd, code::Failed);
}

TEST_P(ServiceTest, ReminderMailsATemporaryPasswordThatDoesNotLockTheOwnerOut)
{
    signedUp("ann@x.org");
    TKLEVRequest r;
    r.statuscd = code::Reminder;
    r.userprofile.username = "ann@x.org";
    auto a = call(r);
    ASSERT_EQ(a.statuscd, code::ReminderSent) << a.messagetext;
    std::vector<fs::path> mails;
    for (auto& e : fs::directory_iterator(dir / "outbox"))
        mails.push_back(e.path());
    ASSERT_EQ(mails.size(), 1u);
    // The answer says where mail goes without naming the service's folders.
    EXPECT_NE(a.messagetext.find("outbox"), std::string::npos);
    EXPECT_EQ(a.messagetext.find(dir.string()), std::string::npos) << a.messagetext;
    std::string eml = readFile(mails[0]);
    EXPECT_NE(eml.find("To: ann@x.org\r\n"), std::string::npos);
    std::string body = mailBody(eml);
    auto at = body.find("password is: ");
    ASSERT_NE(at, std::string::npos) << body;
    std::string temporary = body.substr(at + 13, 12);

    auto old = account("ann@x.org");
    old.statuscd = code::Login;
    EXPECT_EQ(call(old).statuscd, code::LoggedIn);
    auto temp = account("ann@x.org", temporary);
    temp.statuscd = code::Login;
    EXPECT_EQ(call(temp).statuscd, code::LoggedIn);
    // Used once, the temporary password is the password.
    EXPECT_EQ(call(old).statuscd, code::Refused);
    EXPECT_EQ(call(temp).statuscd, code::LoggedIn);
}

TEST_P(ServiceTest, PrintStoresTheReportForDownloadAndEmailAttachesIt)
{
    auto r = signedUp("ann@x.org");
    addPage(r, "My report", "http%3A%2F%2Fa%2F1", "{P1}");
    addPage(r, "My report", "http%3A%2F%2Fa%2F2", "{P2}");
    auto first = store->nextCapture();
    store->finishCapture(first->pageId, 2, "PNGDATA", "", 1000);
    auto second = store->nextCapture();
    store->finishCapture(second->pageId, 1, "", "timed out", 0);

    r.statuscd = code::PrintReport;
    r.reportname = "my report";
    auto a = call(r);
    ASSERT_EQ(a.statuscd, code::PrintReport) << a.messagetext;
    ASSERT_EQ(a.ReportDownloadPath.rfind("http://svc:8080/reports/", 0), 0u) << a.ReportDownloadPath;
    std::string token = a.ReportDownloadPath.substr(24, 38);
    auto file = service->reportFile(token);
    ASSERT_TRUE(file);
    EXPECT_EQ(readFile(*file), "%PDF-1.4 fake My report");
    EXPECT_EQ(fs::path(*file).filename().string(), token + ".pdf");
    for (const char* bad :
        { "../../etc/passwd", "{../../../../../../../../etc/passwd}", "0123456789abcdef0123456789abcdef",
            "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}", "{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D" })
        EXPECT_FALSE(service->reportFile(bad)) << bad;

    // Downloads older than a day are removed when the next report is printed.
    fs::last_write_time(*file, fs::file_time_type::clock::now() - std::chrono::hours(25));
    a = call(r);
    EXPECT_FALSE(fs::exists(*file));
    EXPECT_TRUE(service->reportFile(a.ReportDownloadPath.substr(24, 38)));
    ASSERT_EQ(composer.last.pages.size(), 2u);
    EXPECT_EQ(composer.last.capture(composer.last.pages[0].id), "PNGDATA");
    EXPECT_EQ(composer.last.capture(composer.last.pages[1].id), "");
    EXPECT_EQ(composer.last.pages[0].title, "Widget");
    EXPECT_EQ(composer.last.pages[1].status, 1);

    r.statuscd = code::EmailReport;
    a = call(r);
    ASSERT_EQ(a.statuscd, code::EmailReport);
    EXPECT_NE(a.messagetext.find("ann@x.org"), std::string::npos);
    EXPECT_EQ(a.messagetext.find(dir.string()), std::string::npos) << a.messagetext;
    auto eml = readFile(fs::directory_iterator(dir / "outbox")->path());
    EXPECT_NE(eml.find("filename=\"my report.pdf\""), std::string::npos);

    composer.fail = true;
    r.statuscd = code::PrintReport;
    a = call(r);
    EXPECT_EQ(a.statuscd, code::Failed);
    EXPECT_NE(a.messagetext.find("renderer down"), std::string::npos);
    // Neither the failed print nor the mailed copy leaves a file behind.
    for (const auto& e : fs::directory_iterator(dir / "reports"))
        EXPECT_EQ(e.path().extension(), ".pdf") << e.path();
    r.reportname = "no such report";
    r.statuscd = code::EmailReport;
    a = call(r);
    EXPECT_EQ(a.statuscd, code::EmailReport);
    EXPECT_NE(a.messagetext.find("no report named"), std::string::npos);
}

TEST_P(ServiceTest, UpdateDetails)
{
    auto ann = signedUp("ann@x.org");
    signedUp("bob@x.org");
    auto u = ann;
    u.statuscd = code::UpdateDetails;
    u.userprofile.firstname = "Anna";
    u.userprofile.username = "BOB@x.org";
    auto a = call(u);
    EXPECT_EQ(a.statuscd, code::UpdateDetails);
    EXPECT_NE(a.messagetext.find("another account"), std::string::npos);
    ASSERT_NE(a.userprofile, TUserProfile {});
    EXPECT_EQ(a.userprofile.username, "ann@x.org");
    EXPECT_EQ(store->accountByName("ann@x.org")->firstname, "Ann");

    u.userprofile.username = "anna@x.org";
    u.userprofile.password = "";
    a = call(u);
    EXPECT_EQ(a.messagetext, "Your details have been updated.");
    EXPECT_EQ(a.userprofile.firstname, "Anna");
    EXPECT_EQ(a.userprofile.username, "anna@x.org");
    auto login = account("anna@x.org", "secret"); // an empty password keeps the old one
    login.statuscd = code::Login;
    EXPECT_EQ(call(login).statuscd, code::LoggedIn);

    u.userprofile.password = "new";
    call(u);
    EXPECT_EQ(call(login).statuscd, code::Refused);
    login.userprofile.password = "new";
    EXPECT_EQ(call(login).statuscd, code::LoggedIn);
}

} // namespace

namespace {

TEST_P(ServiceTest, RefusesADatabaseFromANewerVersion)
{
    sql(GetParam() == Backend::Sqlite ? "PRAGMA user_version=99" : "UPDATE schema_version SET version = 99");
    store.reset();
    try {
        openStore(dbArgument);
        ADD_FAILURE() << "a database of schema 99 was opened";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("newer version"), std::string::npos) << e.what();
    }
}

// Logs in through the front's admission, as a connection would; returns
// the wait the login was given (ms) and its answer.
std::pair<int64_t, TKLEVResponse> admittedLogin(ReportService& service, int64_t& now, const std::string& user,
    const std::string& password, const std::string& from)
{
    TKLEVRequest r;
    r.statuscd = code::Login;
    r.userprofile.username = user;
    r.userprofile.password = password;
    RequestContext ctx { "http://svc:8080", from };
    auto admission = service.admit(r, ctx);
    if (admission.refusal)
        return { -1, *admission.refusal };
    now += admission.delayMs / 1000; // the connection waits its turn
    return { admission.delayMs, service.handle(r, ctx) };
}

TEST_P(ServiceTest, FailedLoginsSpaceOutLaterOnesForKnownAndUnknownNames)
{
    options.loginPerName = { 2, 1000, 8000, 15 * 60'000 };
    options.loginPerAddress = { 100, 1000, 8000, 15 * 60'000 };
    options.loginMaxWaitMs = 20'000;
    restart();
    signedUp("ann@x.org");
    const std::vector<int64_t> expected { 0, 0, 1000, 2000, 4000, 8000, 8000 };
    for (const char* user : { "ann@x.org", "ghost@x.org" }) {
        std::vector<int64_t> waits;
        for (size_t i = 0; i < expected.size(); ++i) {
            auto [wait, answer] = admittedLogin(*service, now, user, "wrong", "192.0.2.1");
            waits.push_back(wait);
            EXPECT_EQ(answer.statuscd, code::Refused);
            EXPECT_EQ(answer.messagetext, "The user name or password is incorrect.");
        }
        EXPECT_EQ(waits, expected) << user;
    }
    // Other names are not held up by these.
    EXPECT_EQ(admittedLogin(*service, now, "bob@x.org", "wrong", "192.0.2.1").first, 0);

    // Attempts sent at once queue behind each other; one whose turn is too
    // far off is refused without a look at its password.
    TKLEVRequest r;
    r.statuscd = code::Login;
    r.userprofile.username = "ghost@x.org";
    r.userprofile.password = "guess";
    RequestContext ctx { "http://svc:8080", "192.0.2.1" };
    auto first = service->admit(r, ctx);
    auto second = service->admit(r, ctx);
    auto third = service->admit(r, ctx);
    EXPECT_EQ(first.delayMs, 8000);
    EXPECT_EQ(second.delayMs, 16000);
    ASSERT_TRUE(third.refusal);
    EXPECT_NE(third.refusal->messagetext.find("too many failed logins"), std::string::npos);

    // The right password, in its turn, still logs in, and forgives the name.
    auto [wait, answer] = admittedLogin(*service, now, "ann@x.org", "secret", "192.0.2.1");
    EXPECT_EQ(answer.statuscd, code::LoggedIn);
    EXPECT_EQ(admittedLogin(*service, now, "ann@x.org", "wrong", "192.0.2.1").first, 0);
}

TEST_P(ServiceTest, FailedLoginsFromOneAddressSpaceOutEveryName)
{
    options.loginPerName = { 100, 1000, 8000, 15 * 60'000 };
    options.loginPerAddress = { 3, 1000, 8000, 15 * 60'000 };
    restart();
    std::vector<int64_t> waits;
    for (int i = 0; i < 5; ++i)
        waits.push_back(
            admittedLogin(*service, now, "user" + std::to_string(i) + "@x.org", "pw", "192.0.2.7").first);
    EXPECT_EQ(waits, (std::vector<int64_t> { 0, 0, 0, 1000, 2000 }));
    EXPECT_EQ(admittedLogin(*service, now, "user9@x.org", "pw", "192.0.2.8").first, 0);
    // Quiet for a while, the address is forgiven.
    now += 16 * 60;
    EXPECT_EQ(admittedLogin(*service, now, "user0@x.org", "pw", "192.0.2.7").first, 0);
}

TEST_P(ServiceTest, RemindersAreLimitedAndSayTheSameForUnknownNames)
{
    options.remindersPerName = 2;
    options.remindersPerAddress = 3;
    restart();
    signedUp("ann@x.org");
    auto remind = [&](const std::string& user, const std::string& from) {
        TKLEVRequest r;
        r.statuscd = code::Reminder;
        r.userprofile.username = user;
        return call(r, from);
    };
    auto known = remind("ann@x.org", "192.0.2.1");
    auto unknown = remind("nobody@x.org", "192.0.2.1");
    ASSERT_EQ(known.statuscd, code::ReminderSent) << known.messagetext;
    EXPECT_EQ(unknown.statuscd, known.statuscd);
    auto withoutName = [](std::string text, const std::string& name) {
        return text.replace(text.find(name), name.size(), "NAME");
    };
    EXPECT_EQ(withoutName(unknown.messagetext, "nobody@x.org"), withoutName(known.messagetext, "ann@x.org"));
    EXPECT_EQ(unknown.messagetype, known.messagetype);

    // Per name: the third within the hour is refused, from any address.
    EXPECT_EQ(remind("ann@x.org", "192.0.2.2").statuscd, code::ReminderSent);
    auto third = remind("ANN@x.org", "192.0.2.3");
    EXPECT_EQ(third.statuscd, code::Refused);
    EXPECT_NE(third.messagetext.find("this user name"), std::string::npos);
    // Per address: the fourth from one address is refused, whatever the name.
    remind("x1@x.org", "192.0.2.1");
    auto fourth = remind("x2@x.org", "192.0.2.1");
    EXPECT_EQ(fourth.statuscd, code::Refused);
    EXPECT_NE(fourth.messagetext.find("your address"), std::string::npos);
    size_t mails = std::distance(fs::directory_iterator(dir / "outbox"), fs::directory_iterator());
    EXPECT_EQ(mails, 2u); // only the known name got mail
    now += 3601;
    EXPECT_EQ(remind("ann@x.org", "192.0.2.1").statuscd, code::ReminderSent);
}

TEST_P(ServiceTest, ANewPasswordEndsTheOtherSessions)
{
    auto first = signedUp("ann@x.org");
    auto login = account("ann@x.org");
    login.statuscd = code::Login;
    auto second = first;
    second.userprofile.guid = call(login).guid;
    ASSERT_EQ(refresh(second).statuscd, code::Lists);

    // Details without a new password leave the sessions alone.
    auto details = first;
    details.statuscd = code::UpdateDetails;
    details.userprofile.password = "";
    call(details);
    EXPECT_EQ(refresh(second).statuscd, code::Lists);

    details.userprofile.password = "changed";
    EXPECT_EQ(call(details).messagetext, "Your details have been updated.");
    EXPECT_EQ(refresh(first).statuscd, code::Lists); // the session that changed it
    EXPECT_EQ(refresh(second).statuscd, code::Failed);

    // Logging in with a reminder's temporary password ends them all.
    TKLEVRequest reminder;
    reminder.statuscd = code::Reminder;
    reminder.userprofile.username = "ann@x.org";
    ASSERT_EQ(call(reminder).statuscd, code::ReminderSent);
    // The outbox also holds the mail that told of the new password.
    std::string body;
    for (const auto& e : fs::directory_iterator(dir / "outbox"))
        if (auto text = mailBody(readFile(e.path())); text.find("password is: ") != std::string::npos)
            body = text;
    ASSERT_FALSE(body.empty());
    auto temp = account("ann@x.org", body.substr(body.find("password is: ") + 13, 12));
    temp.statuscd = code::Login;
    ASSERT_EQ(call(temp).statuscd, code::LoggedIn);
    EXPECT_EQ(refresh(first).statuscd, code::Failed);
}

TEST_P(ServiceTest, UnclaimedSearchesExpireAfterADay)
{
    TKLEVRequest anon;
    anon.statuscd = code::Search;
    anon.searchlist = { { "x", 0, "drill", "", "" } };
    auto old = call(anon).searchguid;
    auto ann = signedUp("ann@x.org");
    ann.statuscd = code::Search;
    ann.searchlist = anon.searchlist;
    auto owned = call(ann).searchguid;
    now += 12 * 3600;
    auto recent = call(anon).searchguid;
    now += 13 * 3600;
    call(anon); // a later search clears out the old ones
    EXPECT_FALSE(store->searchOwner(old));
    EXPECT_TRUE(store->searchOwner(recent));
    EXPECT_TRUE(store->searchOwner(owned));
}

TEST_P(ServiceTest, DownloadAddressIsBuiltOnTheConfiguredBase)
{
    auto r = signedUp("ann@x.org");
    addPage(r, "R", "http%3A%2F%2Fa%2F", "{P1}");
    r.statuscd = code::PrintReport;
    r.reportname = "R";
    std::string target = "/Action?" + clientside::encodeRequest(r);

    FrontOptions configured;
    configured.publicUrl = "https://reports.example.org/";
    HttpFront front(*service, {}, configured);
    auto a = clientside::readAnswer(front.action(target).body);
    EXPECT_EQ(a.ReportDownloadPath.rfind("https://reports.example.org/reports/", 0), 0u)
        << a.ReportDownloadPath;

    // Without one, the address the service listens on.
    HttpFront local(*service, {});
    int port = local.bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    a = clientside::readAnswer(local.action(target).body);
    std::string prefix = "http://127.0.0.1:" + std::to_string(port) + "/reports/";
    EXPECT_EQ(a.ReportDownloadPath.rfind(prefix, 0), 0u) << a.ReportDownloadPath;
}

} // namespace

namespace {

// A service over the same store with other options.
struct OtherService
{
    OtherService(Store& store, Mailer& mailer, PdfComposer* composer, ServiceOptions o)
        : service(store, mailer, composer, std::move(o), [] { return int64_t(1'800'000'000); })
    { }
    TKLEVResponse call(const TKLEVRequest& r)
    {
        return service.handle(r, RequestContext { "http://svc:8080", "127.0.0.1" });
    }
    ReportService service;
};

std::vector<std::string> reportNames(const TKLEVResponse& a)
{
    std::vector<std::string> names;
    for (const auto& r : a.viewdownloadreports)
        names.push_back(r.reportname);
    return names;
}

} // namespace

TEST_P(ServiceTest, AddPageRefusesAddressesThatAreNotPublic)
{
    auto r = signedUp("ann@x.org");
    const char* const refused[] = {
        "http://127.0.0.1:8080/secret.html",
        "http://2130706433:8080/",
        "http://0x7f000001/",
        "http://0177.0.0.1/",
        "http://127.1/",
        "http://%31%32%37.0.0.1/",
        "http://[::1]/",
        "http://[::ffff:127.0.0.1]/",
        "http://[::ffff:7f00:1]/",
        "http://localhost:8080/",
        "http://LocalHost./",
        "http://app.localhost/",
        "http://user:pw@127.0.0.1@10.0.0.1/",
        "http://169.254.169.254/latest/meta-data/",
        "http://10.1.2.3/",
        "http://192.168.0.1/",
        "http://172.16.5.5/",
        "http://[fd00::1]/",
        "http://[fe80::1]/",
        "http://0.0.0.0/",
        "http://0/",
        "https://[::]/",
    };
    for (const char* url : refused) {
        auto a = addPage(r, "Inside", clientside::urlEncode(url), randomGuid());
        EXPECT_EQ(a.statuscd, code::Failed) << url;
        EXPECT_NE(a.messagetext.find("Only pages at public web addresses"), std::string::npos)
            << a.messagetext;
    }
    EXPECT_EQ(queued, 0);
    auto lists = refresh(r);
    EXPECT_TRUE(lists.pendingimages.empty());
    EXPECT_TRUE(lists.viewdownloadreports.empty());

    // A name is judged by what it resolves to, once.
    ServiceOptions o;
    o.reportsDir = (dir / "reports").string();
    o.resolver = [](const std::string& host) {
        if (host == "inside.example")
            return std::vector<IpAddress> { IpAddress::v4(0x08080808), IpAddress::v4(0x0a000001) };
        return std::vector<IpAddress> { IpAddress::v4(0x5db8d822) };
    };
    OtherService resolving(*store, *mailer, &composer, o);
    auto q = r;
    q.statuscd = code::AddPage;
    q.reportname = "Names";
    q.requestwebsiteid = 1;
    q.addpageurl = clientside::urlEncode("http://inside.example/");
    q.imageguid = randomGuid();
    auto a = resolving.call(q);
    EXPECT_EQ(a.statuscd, code::Failed);
    EXPECT_NE(a.messagetext.find("private network"), std::string::npos) << a.messagetext;
    q.addpageurl = clientside::urlEncode("http://outside.example/");
    EXPECT_EQ(resolving.call(q).statuscd, code::AddPage);

    // Tests and demonstrations may allow local pages.
    o.allowPrivateCaptures = true;
    OtherService allowing(*store, *mailer, &composer, o);
    q.addpageurl = clientside::urlEncode("http://127.0.0.1:8080/page.html");
    q.imageguid = randomGuid();
    EXPECT_EQ(allowing.call(q).statuscd, code::AddPage);
}

TEST_P(ServiceTest, RefusedAddsLeaveNoReportBehind)
{
    auto ann = signedUp("ann@x.org");
    auto bob = signedUp("bob@x.org");
    ASSERT_EQ(addPage(bob, "Bob's", "http%3A%2F%2Fb%2F", "{TAKEN}").statuscd, code::AddPage);
    // Ann's add fails on the identifier Bob's page has: no report for Ann,
    // and no search made for it either.
    EXPECT_EQ(addPage(ann, "Never", "http%3A%2F%2Fa%2F", "{TAKEN}").statuscd, code::Failed);
    auto lists = refresh(ann);
    EXPECT_TRUE(lists.viewdownloadreports.empty());
    EXPECT_TRUE(lists.viewmysearches.empty());
}

TEST_P(ServiceTest, CaptureQueueIsBoundedPerAccountAndInTotal)
{
    ServiceOptions o;
    o.reportsDir = (dir / "reports").string();
    o.queue = QueueLimits { 3, 5 };
    OtherService bounded(*store, *mailer, &composer, o);
    auto add = [&](TKLEVRequest r, const std::string& report) {
        r.statuscd = code::AddPage;
        r.reportname = report;
        r.addpageurl = "http%3A%2F%2Fa%2F";
        r.imageguid = randomGuid();
        r.requestwebsiteid = 1;
        return bounded.call(r);
    };
    auto ann = signedUp("ann@x.org");
    auto bob = signedUp("bob@x.org");
    auto cy = signedUp("cy@x.org");
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(add(ann, "A").statuscd, code::AddPage);
    auto full = add(ann, "A second report");
    EXPECT_EQ(full.statuscd, code::Failed);
    EXPECT_NE(full.messagetext.find("You already have 3 pages waiting for capture"), std::string::npos)
        << full.messagetext;
    EXPECT_EQ(reportNames(refresh(ann)), std::vector<std::string> { "A" });

    // Others still get their turn until the whole queue is full.
    ASSERT_EQ(add(bob, "B").statuscd, code::AddPage);
    ASSERT_EQ(add(bob, "B").statuscd, code::AddPage);
    auto busy = add(cy, "C");
    EXPECT_EQ(busy.statuscd, code::Failed);
    EXPECT_NE(busy.messagetext.find("Please add this page again in a few minutes"), std::string::npos);
    EXPECT_TRUE(refresh(cy).viewdownloadreports.empty());

    // A finished capture frees its place.
    auto job = store->nextCapture();
    ASSERT_TRUE(job);
    store->finishCapture(job->pageId, 2, "png", "", 100);
    EXPECT_EQ(add(cy, "C").statuscd, code::AddPage);
}

TEST_P(ServiceTest, CapturesServeAccountsInTurn)
{
    auto ann = signedUp("ann@x.org");
    auto bob = signedUp("bob@x.org");
    for (int i = 0; i < 4; ++i)
        addPage(ann, "A", "http%3A%2F%2Fa%2F" + std::to_string(i), "{A" + std::to_string(i) + "}");
    addPage(bob, "B", "http%3A%2F%2Fb%2F", "{B0}");
    auto owner = [&](const std::optional<CaptureJob>& job) {
        return job ? *store->accountById(job->accountId) : Account {};
    };
    auto first = store->nextCapture();
    ASSERT_TRUE(first);
    EXPECT_EQ(owner(first).username, "ann@x.org");
    // While Ann's first page is being captured, Bob's page comes next, not
    // Ann's other three.
    auto second = store->nextCapture({ first->pageId });
    EXPECT_EQ(owner(second).username, "bob@x.org");
    auto third = store->nextCapture({ first->pageId, second->pageId });
    EXPECT_EQ(owner(third).username, "ann@x.org");
    EXPECT_NE(third->pageId, first->pageId);
}

TEST_P(ServiceTest, SessionTokensAreStoredOnlyAsDigests)
{
    auto r = signedUp("ann@x.org");
    std::string token = r.userprofile.guid;
    std::vector<std::string> stored;
    {
        auto h = dynamic_cast<SqlStore&>(*store).hold();
        auto s = h->session().prepare("SELECT token FROM sessions");
        while (s.step())
            stored.push_back(s.text(0));
    }
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], tokenDigest(token));
    EXPECT_EQ(stored[0].find(token.substr(1, 8)), std::string::npos);
    EXPECT_EQ(refresh(r).statuscd, code::Lists); // and the token still signs in
}

TEST_P(ServiceTest, RefreshAnswersComeFromACacheThatWritesRenew)
{
    auto ann = signedUp("ann@x.org");
    auto bob = signedUp("bob@x.org");
    auto body = [&](TKLEVRequest r) {
        r.statuscd = code::Refresh;
        return service->answerBody(r, RequestContext { "http://svc:8080", "127.0.0.1" });
    };
    auto pages = [](const std::string& b) { return clientside::readAnswer(b).pendingimages.size(); };
    addPage(ann, "A", "http%3A%2F%2Fa%2F1", "{A1}");
    auto first = body(ann);
    EXPECT_EQ(body(ann), first);
    EXPECT_EQ(pages(first), 1u);
    EXPECT_EQ(pages(body(bob)), 0u);

    // Every kind of write an answer shows renews it.
    addPage(ann, "A", "http%3A%2F%2Fa%2F2", "{A2}");
    auto second = body(ann);
    EXPECT_EQ(pages(second), 2u);
    auto job = store->nextCapture();
    store->finishCapture(job->pageId, 2, "png", "", 10);
    auto third = body(ann);
    EXPECT_EQ(clientside::readAnswer(third).pendingimages[0].status, 2);
    auto s = ann;
    s.statuscd = code::Search;
    s.searchlist = { { "", 1, "drill", "", "" } };
    call(s);
    EXPECT_EQ(clientside::readAnswer(body(ann)).viewmysearches.size(),
        clientside::readAnswer(third).viewmysearches.size() + 1);
    auto u = ann;
    u.statuscd = code::UpdateDetails;
    u.userprofile.firstname = "Annie";
    call(u);
    EXPECT_EQ(clientside::readAnswer(body(ann)).userprofile.firstname, "Annie");

    // The part that comes from the request is never served from another's,
    // and a password the request brought is never in the answer.
    auto other = ann;
    other.userprofile.password = "other copy";
    EXPECT_EQ(clientside::readAnswer(body(other)).userprofile.password, "");
    EXPECT_EQ(clientside::readAnswer(body(bob)).userprofile.username, "bob@x.org");
}

// No answer carries a password back, whatever the request was and whatever
// it brought: the password travels with the login (or registration, or new
// details) alone.
TEST_P(ServiceTest, NoAnswerCarriesAPassword)
{
    const std::string password = "Pw-4c2e9f";
    auto ann = account("ann@x.org", password);
    ann.statuscd = code::Register;
    ann.userprofile.guid = call(ann).guid;
    addPage(ann, "A", "http%3A%2F%2Fa%2F1", "{A1}");
    struct Case
    {
        const char* name;
        int code;
        std::function<void(TKLEVRequest&)> change;
    };
    const Case cases[] = {
        { "login", code::Login, nullptr },
        { "wrong login", code::Login, [](TKLEVRequest& r) { r.userprofile.password = "wrong"; } },
        { "register again", code::Register, nullptr },
        { "refresh", code::Refresh, nullptr },
        { "lists", code::Lists, nullptr },
        { "search", code::Search,
            [](TKLEVRequest& r) {
                r.searchlist = { { "", 1, "drill", "", "" } };
            } },
        { "add page", code::AddPage,
            [](TKLEVRequest& r) {
                r.reportname = "A";
                r.addpageurl = "http%3A%2F%2Fa%2F2";
                r.imageguid = "{A2}";
                r.requestwebsiteid = 1;
            } },
        { "print", code::PrintReport, [](TKLEVRequest& r) { r.reportname = "A"; } },
        { "e-mail", code::EmailReport, [](TKLEVRequest& r) { r.reportname = "A"; } },
        { "details", code::UpdateDetails, nullptr },
        { "details refused", code::UpdateDetails, [](TKLEVRequest& r) { r.userprofile.firstname = ""; } },
        { "no session", code::Refresh, [](TKLEVRequest& r) { r.userprofile.guid = "{NONE}"; } },
    };
    for (const Case& c : cases) {
        auto r = ann;
        r.statuscd = c.code;
        if (c.change)
            c.change(r);
        for (int round = 0; round < 2; ++round) { // the second from the cache, where there is one
            const auto answer = clientside::readAnswer(
                service->answerBody(r, RequestContext { "http://svc:8080", "127.0.0.1" }));
            EXPECT_EQ(answer.userprofile.password, "") << c.name;
            EXPECT_EQ(answer.messagetext.find(password), std::string::npos) << c.name;
        }
    }
}

// A database of the first schema, with a completed capture and a session in
// it, as the earlier version of the service left it.
TEST(StoreMigration, CapturesMoveToTheirOwnTableAndSessionsSignInAgain)
{
    fs::path dir = fs::temp_directory_path() / ("brevant-migrate-" + randomToken());
    fs::create_directories(dir);
    std::string path = (dir / "old.db").string();
    {
        Connection old(path);
        old.exec(R"(
        CREATE TABLE accounts(id INTEGER PRIMARY KEY, username TEXT NOT NULL UNIQUE COLLATE NOCASE,
            firstname TEXT NOT NULL DEFAULT '', lastname TEXT NOT NULL DEFAULT '', password_hash TEXT NOT NULL,
            notifyme INTEGER NOT NULL DEFAULT 0, reset_hash TEXT NOT NULL DEFAULT '',
            reset_expires INTEGER NOT NULL DEFAULT 0);
        CREATE TABLE sessions(token TEXT PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
            expires INTEGER NOT NULL);
        CREATE TABLE searches(id INTEGER PRIMARY KEY, guid TEXT NOT NULL UNIQUE,
            account_id INTEGER REFERENCES accounts(id), date TEXT NOT NULL);
        CREATE TABLE search_items(search_id INTEGER NOT NULL REFERENCES searches(id), position INTEGER NOT NULL,
            websiteid INTEGER NOT NULL, websitename TEXT NOT NULL, title TEXT NOT NULL, abstract TEXT NOT NULL,
            body TEXT NOT NULL, PRIMARY KEY(search_id, position));
        CREATE TABLE reports(id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
            name TEXT NOT NULL COLLATE NOCASE, search_guid TEXT NOT NULL, date TEXT NOT NULL,
            UNIQUE(account_id, name));
        CREATE TABLE report_pages(id INTEGER PRIMARY KEY, report_id INTEGER NOT NULL REFERENCES reports(id),
            imageguid TEXT NOT NULL UNIQUE, websiteid INTEGER NOT NULL, url TEXT NOT NULL,
            patentno TEXT NOT NULL, title TEXT NOT NULL, date TEXT NOT NULL, queued_at INTEGER NOT NULL,
            status INTEGER NOT NULL DEFAULT 0, capture BLOB, error TEXT NOT NULL DEFAULT '', load_ms INTEGER);
        CREATE INDEX report_pages_status ON report_pages(status, id);
        CREATE INDEX searches_account ON searches(account_id, id);
        INSERT INTO accounts(id, username, password_hash) VALUES(1, 'ann@x.org', 'h');
        INSERT INTO sessions VALUES('{PLAIN-TOKEN}', 1, 4000000000);
        INSERT INTO searches VALUES(1, '{S1}', 1, '01/01/2026');
        INSERT INTO reports VALUES(1, 1, 'Old', '{S1}', '01/01/2026');
        INSERT INTO report_pages VALUES(1, 1, '{P1}', 0, 'http://a/', 'US1', 'T', '01/01/2026', 0, 2,
            X'89504E47', '', 1500);
        INSERT INTO report_pages VALUES(2, 1, '{P2}', 0, 'http://a/2', 'US2', 'T', '01/01/2026', 0, 0,
            NULL, '', NULL);
        PRAGMA user_version=1;
        )");
    }
    {
        SqliteStore store(path);
        EXPECT_EQ(store.schemaVersion(), Store::latestSchemaVersion());
        auto pages = store.reportPages(1);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(store.captureOf(pages[0].id), std::string("\x89PNG", 4));
        EXPECT_EQ(store.captureOf(pages[1].id), "");
        EXPECT_EQ(store.averageLoadSeconds(0), 2u);
        EXPECT_FALSE(store.sessionAccount("{PLAIN-TOKEN}", 0, 0));
        auto job = store.nextCapture();
        ASSERT_TRUE(job);
        EXPECT_EQ(job->pageId, 2);
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, ServiceTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);
