// A single-machine service's SQLite file moved into PostgreSQL.

#include "PgCluster.h"
#include "server/auth/Credentials.h"
#include "server/storage/SqliteStore.h"
#include "server/storage/pg/ImportSqlite.h"
#include "server/storage/pg/PgStore.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace brevant;
using namespace brevant::server;
namespace fs = std::filesystem;

namespace {

struct Folder
{
    Folder()
        : path(fs::temp_directory_path() / ("brevant-import-" + randomToken()))
    {
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

TEST(ImportSqlite, CopiesEverythingWithItsIdsAndRefusesADatabaseThatIsNotEmpty)
{
    Folder folder;
    const std::string file = (folder.path / "brevant.db").string();
    const std::string png("\x89PNG\0\r\n\x1a binary", 16);
    int64_t ann = 0;
    {
        SqliteStore old(file);
        Account a;
        a.username = "Ann@x.org";
        a.firstname = "Ann";
        a.passwordHash = hashPassword("secret");
        ann = *old.createAccount(a);
        a.username = "bob@x.org";
        old.createAccount(a);
        old.createSession("{TOKEN}", ann, 4'000'000'000);
        old.createSearch(
            "{S1}", ann, "01/02/2027", { TSearchListItem { "USPTO", 0, "drill", "", "bit", 0 } }, 10);
        old.createSearch(
            "{ANON}", std::nullopt, "01/02/2027", { TSearchListItem { "WIPO", 4, "x", "", "", 0 } }, 10);
        for (const char* guid : { "{P1}", "{P2}" }) {
            NewPage p;
            p.reportName = "Drills";
            p.searchGuid = "{S1}";
            p.siteName = "USPTO";
            p.imageGuid = guid;
            p.url = std::string("http://patents.example/") + guid;
            p.date = "01/02/2027";
            ASSERT_EQ(old.addPage(ann, p, QueueLimits {}).result, PageAdd::Added);
        }
        auto job = old.claim("w", 100, 30);
        ASSERT_TRUE(old.complete(job->pageId, "w", png, 1500));
        old.keepReportFile("{FILE}", ann, 100, std::string("%PDF\0tail", 9));
        old.updateThrottleCounters({ "name:ann@x.org" }, [](auto& c) {
            c[0] = ThrottleCounter { 3, 0, 5, 5 };
        });
        old.takeEvents({ { "reminder:ann@x.org", 3 } }, 0, 100);
    }
    auto& cluster = server::testing::PgCluster::shared();
    const std::string target = cluster.newDatabase();
    auto copied = importSqlite(file, target);
    std::map<std::string, long long> rows;
    for (const auto& t : copied)
        rows[t.table] = t.rows;
    EXPECT_EQ(rows["accounts"], 2);
    EXPECT_EQ(rows["searches"], 2);
    EXPECT_EQ(rows["report_pages"], 2);
    EXPECT_EQ(rows["captures"], 1);
    EXPECT_EQ(rows["report_files"], 1);

    PgStore moved(target);
    auto a = moved.accountByName("ann@X.org");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->id, ann);
    EXPECT_TRUE(verifyPassword(a->passwordHash, "secret"));
    EXPECT_EQ(moved.sessionAccount("{TOKEN}", 0, 0), ann);
    auto lists = moved.lists(ann);
    ASSERT_EQ(lists.pending.size(), 2u);
    EXPECT_EQ(lists.pending[0].status, 2);
    EXPECT_EQ(lists.reports.size(), 1u);
    EXPECT_EQ(lists.searches.size(), 1u);
    auto pages = moved.reportPages(moved.reportByName(ann, "drills")->id);
    EXPECT_EQ(moved.captureOf(pages[0].id), png);
    EXPECT_EQ(moved.reportFile("{FILE}"), std::string("%PDF\0tail", 9));
    int failures = 0;
    moved.updateThrottleCounters({ "name:ann@x.org" }, [&](auto& c) { failures = c[0].failures; });
    EXPECT_EQ(failures, 3);
    EXPECT_EQ(moved.takeEvents({ { "reminder:ann@x.org", 1 } }, 0, 200), std::optional<std::size_t>(0));
    // The waiting page is still waiting, and new rows get new ids.
    auto job = moved.claim("w", 200, 30);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->pageId, pages[1].id);
    Account c;
    c.username = "cy@x.org";
    c.passwordHash = "h";
    EXPECT_GT(*moved.createAccount(c), ann + 1);

    // Twice into the same database: refused, and nothing added.
    try {
        importSqlite(file, target);
        ADD_FAILURE() << "a second import was let in";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("not empty"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(moved.accountByName("bob@x.org"));
    EXPECT_EQ(moved.lists(ann).pending.size(), 2u);

    EXPECT_THROW(importSqlite((folder.path / "missing.db").string(), cluster.newDatabase()), StoreError);
}

} // namespace
