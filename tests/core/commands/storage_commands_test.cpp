// The storage commands over a cache that holds bodies: a new policy is
// saved and the cache evicted down to its quota in the same call, and a
// policy the store refuses evicts nothing.

#include "core_fixture.h"
#include "mail_json.h"
#include "storage/messages.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavrin::core::testing {
namespace {

using nlohmann::json;

constexpr char const* k_account_id = "acct-cache";
constexpr std::size_t k_body_bytes = 600000;

class StorageCommands : public CoreFixture {
protected:
    // Three INBOX messages, each with a prefetched (never opened, so
    // evictable) body of k_body_bytes.
    void seed_cached_bodies()
    {
        auto const headers = seed_inbox(mail::AccountId { k_account_id }, 3);
        ASSERT_EQ(headers.size(), 3U);
        auto store = m_state->store.lock();
        ASSERT_TRUE(store.has_value());
        for (auto const& header : headers) {
            ASSERT_TRUE(storage::store_body(**store, header, std::string(k_body_bytes, 'b')).has_value());
        }
    }

    json usage()
    {
        return json::parse(call("cache_usage", args({ { "account", k_account_id } })).text);
    }
};

TEST_F(StorageCommands, SetCachePolicyEvictsToTheNewQuotaUnlessThePolicyIsRefused)
{
    seed_cached_bodies();
    ASSERT_EQ(usage().at("bytes"), 3 * k_body_bytes);

    struct Case {
        char const* name;
        json policy;
        bool resolved;
        std::uint64_t bytes_after;
    };
    std::vector<Case> const cases {
        { "refused: days below the bounds", { { "mode", "Smart" }, { "days", 29 }, { "quota", 1048576 } }, false,
            3 * k_body_bytes },
        { "accepted: evicts until the total is within the quota",
            { { "mode", "Smart" }, { "days", 30 }, { "quota", 1048576 } }, true, k_body_bytes },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const answer = call("set_cache_policy", args({ { "account", k_account_id }, { "policy", c.policy } }));
        EXPECT_EQ(answer.resolved, c.resolved);
        EXPECT_EQ(answer.text, c.resolved ? std::string { "null" } : std::string { k_storage_text });
        auto const after = usage();
        EXPECT_EQ(after.at("bytes"), c.bytes_after);
        EXPECT_EQ(after.at("over_quota"), false);
    }
    EXPECT_EQ(call("cache_policy", args({ { "account", k_account_id } })).text,
        R"({"mode":"Smart","days":30,"quota":1048576})");
}

} // namespace
} // namespace tavrin::core::testing
