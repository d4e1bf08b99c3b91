#include "server/auth/Credentials.h"
#include "server/guard/ClientAddress.h"
#include "server/guard/LoginGuard.h"
#include "server/guard/RateLimits.h"
#include "server/http/WorkLanes.h"
#include "server/storage/SqliteStore.h"
#include "server/storage/Store.h"

#include <arpa/inet.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>

using namespace brevant::server;

namespace {

std::string keyOf(const char* text)
{
    sockaddr_storage s {};
    if (inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in*>(&s)->sin_addr) == 1) {
        s.ss_family = AF_INET;
    } else {
        s.ss_family = AF_INET6;
        inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6*>(&s)->sin6_addr);
    }
    return clientKey(reinterpret_cast<sockaddr*>(&s));
}

TEST(ClientKey, CountsIpv6ByItsSlash64AndMappedIpv4AsIpv4)
{
    struct Case
    {
        const char *address, *key;
    };
    for (Case c : { Case { "192.0.2.7", "192.0.2.7" }, Case { "::ffff:192.0.2.7", "192.0.2.7" },
             Case { "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64" },
             Case { "2001:db8:1:2::1", "2001:db8:1:2::/64" }, Case { "::1", "::/64" } })
        EXPECT_EQ(keyOf(c.address), c.key) << c.address;
    EXPECT_EQ(clientKey(nullptr), "");
}

TEST(TokenBuckets, AllowABurstThenTheRateForEachKeyApart)
{
    TokenBuckets b(2.0, 3.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(b.take("a", 0));
    EXPECT_FALSE(b.take("a", 0));
    EXPECT_TRUE(b.take("b", 0)); // another address has its own bucket
    EXPECT_FALSE(b.take("a", 400));
    EXPECT_TRUE(b.take("a", 500)); // one token per half second
    EXPECT_FALSE(b.take("a", 500));
    EXPECT_TRUE(b.take("a", 60'000));
    EXPECT_TRUE(b.take("a", 60'000));
    EXPECT_TRUE(b.take("a", 60'000));
    EXPECT_FALSE(b.take("a", 60'000)); // refilled only up to the burst

    TokenBuckets off(0, 1);
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(off.take("a", 0));
}

TEST(TokenBuckets, AFloodOfAddressesStaysBounded)
{
    TokenBuckets b(1.0, 2.0, 100);
    for (int i = 0; i < 10'000; ++i)
        b.take("k" + std::to_string(i), i);
    // Still working, and a new key starts with a full bucket.
    EXPECT_TRUE(b.take("fresh", 10'000));
    EXPECT_TRUE(b.take("fresh", 10'000));
    EXPECT_FALSE(b.take("fresh", 10'000));
}

TEST(WindowLimit, CountsEventsWithinTheWindow)
{
    WindowLimit w(2, 1000);
    EXPECT_TRUE(w.allows("a", 0));
    w.record("a", 0);
    w.record("a", 500);
    EXPECT_FALSE(w.allows("a", 900));
    EXPECT_TRUE(w.allows("b", 900));
    EXPECT_TRUE(w.allows("a", 1000)); // the first has left the window
    w.record("a", 1000);
    EXPECT_FALSE(w.allows("a", 1499));
}

TEST(FailureThrottle, SpacesAttemptsOutAfterTheFreeFailures)
{
    FailureThrottle t({ 2, 100, 800, 60'000 });
    int64_t now = 10'000;
    // Each attempt waits for its slot, then fails.
    std::vector<int64_t> waits;
    for (int i = 0; i < 8; ++i) {
        int64_t slot = t.slot("k", now);
        waits.push_back(slot - now);
        t.begin("k", slot);
        now = slot;
        t.end("k", now, true, true);
    }
    EXPECT_EQ(waits, (std::vector<int64_t> { 0, 0, 100, 200, 400, 800, 800, 800 }));

    // Attempts in flight queue up behind each other.
    int64_t first = t.slot("k", now);
    t.begin("k", first);
    int64_t second = t.slot("k", now);
    EXPECT_GE(second - first, 800);
    t.end("k", now, true, true);

    // A success forgives, when asked to.
    t.begin("k", t.slot("k", now));
    t.end("k", now, false, true);
    EXPECT_EQ(t.slot("k", now), now);
}

TEST(FailureThrottle, ForgetsAfterQuietAndCountsUnslottedFailures)
{
    FailureThrottle t({ 1, 1000, 1000, 5000 });
    t.end("k", 0, true, false); // never given a slot, still a failure
    t.begin("k", t.slot("k", 0));
    t.end("k", 0, true, false);
    EXPECT_EQ(t.slot("k", 0), 2000); // a slot after the previous one's
    EXPECT_EQ(t.slot("k", 7000), 7000);
    // A success that does not forgive leaves the count.
    FailureThrottle u({ 1, 1000, 1000, 60'000 });
    u.end("k", 0, true, false);
    u.begin("k", u.slot("k", 0));
    u.end("k", 0, false, false);
    EXPECT_EQ(u.slot("k", 0), 2000);
}

// Two instances of the service over one database: what one counts, the
// other sees, and a restart forgets nothing.
class StoredGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("brevant-guard-" + randomToken());
        std::filesystem::create_directories(dir);
        first = std::make_unique<SqliteStore>((dir / "db.sqlite").string(), Durability::Normal);
        second = std::make_unique<SqliteStore>((dir / "db.sqlite").string(), Durability::Normal);
    }
    void TearDown() override
    {
        first.reset();
        second.reset();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::unique_ptr<Store> first, second;
};

TEST_F(StoredGuardTest, FailedLoginsOnOneInstanceSpaceOutLoginsOnAnother)
{
    LoginGuard::Settings settings;
    settings.perName = { 2, 1000, 4000, 60'000 };
    settings.perAddress = { 100, 1000, 4000, 60'000 };
    settings.maxWaitMs = 3000;
    LoginGuard a(*first, settings), b(*second, settings);
    int64_t now = 1'800'000'000'000;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(a.admit("ann@x.org", "192.0.2.1", now), 0);
        a.ended("ann@x.org", "192.0.2.1", now, false);
    }
    EXPECT_EQ(b.admit("ann@x.org", "192.0.2.2", now), 1000);
    EXPECT_EQ(b.admit("ann@x.org", "192.0.2.2", now), 3000); // queued behind the one in flight
    EXPECT_FALSE(a.admit("ann@x.org", "192.0.2.3", now)); // its turn would come too late
    EXPECT_EQ(b.admit("bob@x.org", "192.0.2.2", now), 0); // another name is not held up
    b.ended("bob@x.org", "192.0.2.2", now, true);

    // After a restart the count is still there; a success forgives it.
    second = std::make_unique<SqliteStore>((dir / "db.sqlite").string(), Durability::Normal);
    LoginGuard c(*second, settings);
    EXPECT_FALSE(c.admit("ann@x.org", "192.0.2.4", now));
    c.ended("ann@x.org", "192.0.2.2", now + 1000, true);
    c.ended("ann@x.org", "192.0.2.2", now + 3000, true);
    EXPECT_EQ(c.admit("ann@x.org", "192.0.2.2", now + 3000), 0);
}

TEST_F(StoredGuardTest, EventLimitsCountEveryKeyTogetherWithinTheWindow)
{
    EventLimits a(*first, 1000), b(*second, 1000);
    const std::vector<std::pair<std::string, int>> keys { { "address", 3 }, { "name", 2 } };
    EXPECT_EQ(a.take(keys, 0), std::nullopt);
    EXPECT_EQ(b.take(keys, 100), std::nullopt);
    EXPECT_EQ(a.take(keys, 200), 1u); // the name is at its limit: nothing recorded
    EXPECT_EQ(b.take({ { "address", 3 } }, 300), std::nullopt);
    EXPECT_EQ(b.take(keys, 400), 0u);
    EXPECT_EQ(a.take(keys, 999), 0u); // the first events are still within the window
    EXPECT_EQ(a.take(keys, 1000), std::nullopt); // ... and now have left it
    EXPECT_EQ(a.take({ { "unlimited", 0 } }, 1100), std::nullopt);
}

TEST(WorkLanes, UrgentJobsGoAheadOfTheLanesOtherWork)
{
    WorkLanes lanes({ 1 });
    std::promise<void> release;
    auto held = release.get_future().share();
    std::mutex m;
    std::vector<std::string> order;
    std::promise<void> done;
    lanes.post(0, [held](bool) { held.wait(); }); // keeps the one thread busy
    lanes.post(0, [&](bool) {
        std::lock_guard lock(m);
        order.push_back("registration");
    });
    lanes.post(
        0,
        [&](bool) {
            std::lock_guard lock(m);
            order.push_back("login");
        },
        true);
    lanes.post(0, [&](bool) { done.set_value(); });
    release.set_value();
    done.get_future().wait();
    EXPECT_EQ(order, (std::vector<std::string> { "login", "registration" }));
}

} // namespace
