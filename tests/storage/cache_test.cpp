/*
 * Checks the per-account body cache on a mail store: policy saving and its ranges, usage totals,
 * and which bodies count as protected. It also covers eviction down to the quota and the choice
 * and order of prefetch candidates. BodyCache seeds messages through sync_headers, then shapes
 * rows with raw SQL: body sizes, arrival and open times, pins, folder and validity. Each test thus
 * fixes the state that load_cache_usage, enforce_cache_quota and select_prefetch_candidates read.
 * Sizes are picked so totals and drop counts can be worked out by hand.
 */
#include "mail_fixture.h"
#include "storage/cache.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavrin::storage {
namespace {

using testing::k_account;
using testing::make_header;

constexpr std::int64_t k_day = 86400;

class BodyCache : public testing::MailStoreTest {
protected:
    // Messages 1..count in the inbox at validity 7, no bodies, all received now.
    void add_messages(std::uint32_t count)
    {
        std::vector<mail::Header> headers;
        for (std::uint32_t uid = 1; uid <= count; ++uid) {
            headers.push_back(make_header({ .uid = uid }));
        }
        sync_headers(headers);
        // Arrival is set to now, so every message starts inside any prefetch window and all
        // arrival times tie.
        raw().exec("UPDATE messages SET received_at=unixepoch()");
    }

    void set(std::string const& assignments, std::string const& where)
    {
        // Writes straight to the table, bypassing the store, so tests can set columns no API call
        // sets.
        raw().exec("UPDATE messages SET " + assignments + " WHERE " + where);
    }

    // A text body of exactly `bytes` bytes.
    static std::string body_of(std::uint64_t bytes)
    {
        // SQLite's printf repeats the %c character as often as the precision says, so %.5c gives
        // five x's and the body is exactly that many bytes.
        return "body=printf('%." + std::to_string(bytes) + "c','x')";
    }

    std::vector<std::string> column(std::string const& query)
    {
        std::vector<std::string> values;
        for (auto const& row : raw().rows(query)) {
            values.push_back(row.front());
        }
        return values;
    }

    std::vector<std::uint32_t> candidates(std::uint32_t limit = 10)
    {
        auto selected = select_prefetch_candidates(store(), k_account, limit);
        EXPECT_TRUE(selected.has_value()) << selected.error().message;
        std::vector<std::uint32_t> uids;
        for (mail::Header const& header : selected.value_or(std::vector<mail::Header> {})) {
            uids.push_back(header.uid.value());
        }
        return uids;
    }
};

TEST_F(BodyCache, PolicyDefaultsAndRanges)
{
    EXPECT_EQ(load_cache_policy(store(), k_account), k_default_cache_policy);
    EXPECT_EQ(load_cache_usage(store(), k_account), (CacheUsage { 0, 0, 262144000, false }));

    struct Case {
        CachePolicy policy;
        bool stored;
    };
    // Days must lie within 30 to 90 and the quota within 1048576 (1 MiB) to 107374182400 (100
    // GiB), both ends included. A refused save reports Refused and leaves the policy that was
    // loaded before it.
    for (Case const& c : std::vector<Case> {
             { { CacheMode::Smart, 29, 1048576 }, false },
             { { CacheMode::Smart, 91, 1048576 }, false },
             { { CacheMode::Smart, 60, 1048575 }, false },
             { { CacheMode::Smart, 60, 107374182401 }, false },
             { { CacheMode::HeadersOnly, 30, 1048576 }, true },
             { { CacheMode::FullOffline, 90, 107374182400 }, true },
         }) {
        SCOPED_TRACE(cache_policy_to_json(c.policy));
        auto const before = load_cache_policy(store(), k_account);
        auto saved = save_cache_policy(store(), k_account, c.policy);
        EXPECT_EQ(saved.has_value(), c.stored);
        if (!c.stored) {
            EXPECT_EQ(saved.error().kind, StorageErrorKind::Refused);
        }
        EXPECT_EQ(load_cache_policy(store(), k_account), c.stored ? c.policy : before);
    }
    // Mode text written straight to the table is read back leniently, so the lower-case name
    // becomes Smart.
    raw().exec("UPDATE cache_policy SET mode='headersonly'");
    EXPECT_EQ(load_cache_policy(store(), k_account)->mode, CacheMode::Smart);
}

TEST_F(BodyCache, ProtectionAroundTheThirtyDayLine)
{
    add_messages(7);
    struct Case {
        std::uint32_t uid;
        char const* opened;
        int pinned;
        bool is_protected;
    };
    // A body is protected when pinned or opened within the last 30 days (2592000 seconds). uid 5,
    // two seconds inside the line, counts; uid 6, one second past it, does not; a NULL open time
    // never counts.
    std::vector<Case> const cases {
        { 1, "unixepoch()-29*86400", 0, true },
        { 2, "unixepoch()-31*86400", 0, false },
        { 3, "NULL", 0, false },
        { 4, "NULL", 1, true },
        { 5, "unixepoch()-2592000+2", 0, true }, // a little slack for the clock ticking
        { 6, "unixepoch()-2592001", 0, false },
        { 7, "unixepoch()-31*86400", 1, true },
    };
    std::uint64_t expected = 0;
    for (Case const& c : cases) {
        // Sizes 2, 4, ..., 128 total 254, and any set of them sums to a distinct value. Here the
        // protected ones give 2 + 16 + 32 + 128 = 178.
        std::uint64_t const size = std::uint64_t { 1 } << c.uid; // each case its own bit
        set(body_of(size) + ",opened=" + c.opened + ",pinned=" + std::to_string(c.pinned),
            "uid=" + std::to_string(c.uid));
        if (c.is_protected) {
            expected += size;
        }
    }
    auto usage = load_cache_usage(store(), k_account);
    ASSERT_TRUE(usage.has_value());
    EXPECT_EQ(usage->bytes, 254U);
    EXPECT_EQ(usage->protected_bytes, expected);

    // Eviction drops exactly the unprotected ones when the quota demands all.
    ASSERT_TRUE(save_cache_policy(store(), k_account, { CacheMode::Smart, 60, 1048576 }).has_value());
    set(body_of(1048576), "uid=4"); // pinned: keeps the total above the quota
    // The total is now 254 - 16 + 1048576 = 1048814. Even without uids 2, 3 and 6 (76 bytes) it
    // stays above the quota, so all three unprotected bodies go and no protected one does.
    auto dropped = enforce_cache_quota(store(), k_account);
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(*dropped, 3U);
    EXPECT_EQ(column("SELECT uid FROM messages WHERE body IS NOT NULL ORDER BY uid"),
        (std::vector<std::string> { "1", "4", "5", "7" }));
}

TEST_F(BodyCache, UsageIsOverQuotaOnlyAboveIt)
{
    add_messages(2);
    ASSERT_TRUE(save_cache_policy(store(), k_account, { CacheMode::Smart, 60, 1048576 }).has_value());
    set(body_of(1048576), "uid=1");
    // At exactly the quota the usage is not over it; one byte more, 1048577, is.
    EXPECT_FALSE(load_cache_usage(store(), k_account)->over_quota);
    set(body_of(1), "uid=2");
    EXPECT_TRUE(load_cache_usage(store(), k_account)->over_quota);
    // Multi-byte text counts in bytes.
    set("body='\u00e9'", "uid=2");
    // é is two bytes in UTF-8, so the total is 1048576 + 2.
    EXPECT_EQ(load_cache_usage(store(), k_account)->bytes, 1048578U);
}

TEST_F(BodyCache, EvictionRunsInPassesUntilOnlyProtectedBodiesRemain)
{
    add_messages(451);
    ASSERT_TRUE(save_cache_policy(store(), k_account, { CacheMode::Smart, 60, 1048576 }).has_value());
    set(body_of(100), "uid<=450");
    set(body_of(1048576) + ",pinned=1", "uid=451");
    // 450 * 100 bytes sit above a pinned body that alone fills the quota, so every unprotected
    // body must go.
    auto dropped = enforce_cache_quota(store(), k_account);
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(*dropped, 450U); // three passes: 200, 200, 50
    EXPECT_EQ(raw().scalar("SELECT count(*) FROM messages WHERE body IS NOT NULL"), "1");
    // Nothing unprotected is left, so a second run drops nothing and the
    // protected total may stay above the quota.
    set(body_of(2000000), "uid=451");
    EXPECT_EQ(enforce_cache_quota(store(), k_account), 0U);
    EXPECT_TRUE(load_cache_usage(store(), k_account)->over_quota);
}

TEST_F(BodyCache, EvictionStopsRightAfterTheBodyThatReachesTheQuota)
{
    add_messages(11);
    ASSERT_TRUE(save_cache_policy(store(), k_account, { CacheMode::Smart, 60, 1048576 }).has_value());
    // Ten bodies of 1000 bytes over a protected one: 6500 bytes over quota.
    set(body_of(1000), "uid<=10");
    set(body_of(1048576 - 3500) + ",pinned=1", "uid=11");
    // Eviction order: oldest arrival first, lower UID among equals.
    set("received_at=100", "uid IN (9,10)");
    set("received_at=200", "uid IN (1,2,3,4,5,6,7,8)");
    // Bodies of an older validity and of another folder are evicted too.
    set("validity=6", "uid=10");
    set("folder='Archive'", "uid=9");
    // The total is 10000 + 1048576 - 3500, which is 6500 over. Dropping 9, 10, 1, 2, 3 and 4 in
    // that order leaves 500 over, and dropping 5 leaves 500 under. Seven go, and 6, 7 and 8 keep
    // their bodies.
    auto dropped = enforce_cache_quota(store(), k_account);
    ASSERT_TRUE(dropped.has_value());
    EXPECT_EQ(*dropped, 7U);
    EXPECT_EQ(column("SELECT uid FROM messages WHERE body IS NOT NULL ORDER BY uid"),
        (std::vector<std::string> { "6", "7", "8", "11" }));
    EXPECT_FALSE(load_cache_usage(store(), k_account)->over_quota);
    EXPECT_EQ(raw().scalar("SELECT count(*) FROM messages"), "11"); // headers stay
}

TEST_F(BodyCache, EvictionStopsOnceTheTotalIsNoLongerAboveTheQuota)
{
    add_messages(11);
    ASSERT_TRUE(save_cache_policy(store(), k_account, { CacheMode::Smart, 60, 1048576 }).has_value());
    struct Case {
        char const* name;
        std::uint64_t over; // bytes above the quota before eviction
        std::uint64_t dropped;
    };
    for (Case const& c : std::vector<Case> {
             { "at the quota", 0, 0 },
             { "one byte over", 1, 1 },
             { "dropping lands exactly on the quota", 6000, 6 },
         }) {
        SCOPED_TRACE(c.name);
        // Ten unprotected bodies of 1000 bytes over a pinned one.
        set(body_of(1000), "uid<=10");
        set(body_of(1048576 + c.over - 10000) + ",pinned=1", "uid=11");
        // Each case refills uids 1 to 10, so the total is quota + over. Eviction stops as soon as
        // the total is not above the quota: 0 over drops nothing, 1 over drops one, and 6000 over
        // stops after six, exactly on the quota. With equal arrival times, lower UIDs go first.
        EXPECT_EQ(enforce_cache_quota(store(), k_account), c.dropped);
        EXPECT_EQ(
            raw().scalar("SELECT count(*) FROM messages WHERE uid<=10 AND body IS NULL"), std::to_string(c.dropped));
    }
}

TEST_F(BodyCache, FailedEvictionDropsNothing)
{
    add_messages(300);
    ASSERT_TRUE(save_cache_policy(store(), k_account, { CacheMode::Smart, 60, 1048576 }).has_value());
    set(body_of(20000), "1");
    // About 250 bodies must go; the failure comes in the second pass.
    raw().exec("CREATE TRIGGER fail BEFORE UPDATE OF body ON messages WHEN old.uid=201 BEGIN "
               "SELECT RAISE(ABORT,'injected'); END");
    // 300 * 20000 = 6000000 bytes against a 1048576 quota needs 248 drops. With equal arrival
    // times, uid 201 comes right after the first 200 drops in UID order, so the trigger fires
    // part-way. The whole eviction, earlier drops included, must then roll back.
    auto const before = dump();
    auto dropped = enforce_cache_quota(store(), k_account);
    ASSERT_FALSE(dropped.has_value());
    EXPECT_EQ(dropped.error().kind, StorageErrorKind::Database);
    // No transaction is left open after the failure, and the dump shows no body dropped.
    EXPECT_FALSE(store().in_transaction());
    EXPECT_EQ(dump(), before);
}

TEST_F(BodyCache, PrefetchOffersNothingInHeadersOnlyModeOrAtTheQuota)
{
    add_messages(3);
    EXPECT_EQ(candidates().size(), 3U);
    ASSERT_TRUE(save_cache_policy(store(), k_account, { CacheMode::HeadersOnly, 60, 1048576 }).has_value());
    EXPECT_TRUE(candidates().empty());
    for (CacheMode mode : { CacheMode::Smart, CacheMode::FullOffline }) {
        ASSERT_TRUE(save_cache_policy(store(), k_account, { mode, 60, 1048576 }).has_value());
        set(body_of(1048575), "uid=1");
        // Prefetch stops once usage reaches the quota, not only above it: 1048575 bytes still
        // leave room, but 1048576 do not. uid 1 itself is not offered while it has a body.
        EXPECT_EQ(candidates().size(), 2U);
        set(body_of(1048576), "uid=1");
        EXPECT_TRUE(candidates().empty());
    }
}

TEST_F(BodyCache, PrefetchDateWindowSizeBoundAndOrder)
{
    add_messages(10);
    struct Case {
        std::uint32_t uid;
        std::string received_at;
        std::uint32_t size;
        bool smart;
        bool full_offline;
    };
    // With a 30-day window, Smart offers arrivals from 29 days ago up to 23 hours ahead, but not
    // from 31 days ago or 2 days ahead. FullOffline drops the lower bound, adding uids 2 and 5. In
    // both modes a body of 5242880 bytes is offered and one byte more is not.
    std::vector<Case> const cases {
        { 1, "unixepoch()-29*86400", 1000, true, true }, { 2, "unixepoch()-31*86400", 1000, false, true },
        { 3, "unixepoch()+23*3600", 1000, true, true }, { 4, "unixepoch()+2*86400", 1000, false, false },
        { 5, "0", 1000, false, true }, { 6, "unixepoch()", 5242880, true, true },
        { 7, "unixepoch()", 5242881, false, false }, { 8, "unixepoch()", 1000, true, true },
        { 9, "unixepoch()", 1000, false, false }, // has a body
        { 10, "unixepoch()", 1000, false, false }, // older validity
    };
    for (Case const& c : cases) {
        set("received_at=" + c.received_at + ",size=" + std::to_string(c.size), "uid=" + std::to_string(c.uid));
    }
    set(body_of(10), "uid=9");
    set("validity=6", "uid=10");

    ASSERT_TRUE(save_cache_policy(store(), k_account, { CacheMode::Smart, 30, 1048576 }).has_value());
    // Newest first; higher UID first among equal arrival times.
    EXPECT_EQ(candidates(), (std::vector<std::uint32_t> { 3, 8, 6, 1 }));
    ASSERT_TRUE(save_cache_policy(store(), k_account, { CacheMode::FullOffline, 30, 1048576 }).has_value());
    EXPECT_EQ(candidates(), (std::vector<std::uint32_t> { 3, 8, 6, 1, 2, 5 }));
}

TEST_F(BodyCache, PrefetchLimitIsClamped)
{
    add_messages(20);
    // The limit is clamped to 1 to 10: 0 gives one candidate, and 50 gives ten of the twenty.
    EXPECT_EQ(candidates(0).size(), 1U);
    EXPECT_EQ(candidates(50).size(), 10U);
    EXPECT_EQ(candidates(4).size(), 4U);
}

TEST(PrefetchLowerBound, FollowsModeWindowAndClock)
{
    struct Case {
        CachePolicy policy;
        std::int64_t now;
        std::optional<std::int64_t> bound;
    };
    // The bound is now minus days * 86400: 100 days less 60 gives 40 days, and 10 days less 60
    // stops at 0. FullOffline always gives 0, and a negative clock is refused.
    for (Case const& c : std::vector<Case> {
             { { CacheMode::Smart, 60, 1048576 }, 100 * k_day, 40 * k_day },
             { { CacheMode::Smart, 60, 1048576 }, 10 * k_day, 0 },
             { { CacheMode::Smart, 60, 1048576 }, -1, std::nullopt },
             { { CacheMode::FullOffline, 60, 1048576 }, 100 * k_day, 0 },
         }) {
        auto bound = prefetch_lower_bound(c.policy, c.now);
        ASSERT_EQ(bound.has_value(), c.bound.has_value()) << c.now;
        if (bound) {
            EXPECT_EQ(*bound, *c.bound);
        } else {
            EXPECT_EQ(bound.error().kind, StorageErrorKind::Refused);
        }
    }
}

} // namespace
} // namespace tavrin::storage
