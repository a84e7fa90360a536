/*
 * Checks the JSON form of cache policies and usage: the compact text written in field order, and
 * the forms cache_policy_from_json accepts. For every form it refuses, the test checks the exact
 * error text. It also covers how stored mode text maps back to a mode.
 */
#include "base/json_value.h"
#include "storage/cache_policy.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavrin::storage {
namespace {

TEST(CachePolicyJson, WritesCompactObjectsInFieldOrder)
{
    // The default is Smart, 60 days and 250 MiB (250 * 1048576 = 262144000); 107374182400 is 100
    // GiB.
    EXPECT_EQ(cache_policy_to_json(k_default_cache_policy), R"({"mode":"Smart","days":60,"quota":262144000})");
    EXPECT_EQ(cache_policy_to_json({ CacheMode::FullOffline, 90, 107374182400 }),
        R"({"mode":"FullOffline","days":90,"quota":107374182400})");
    EXPECT_EQ(
        cache_usage_to_json({ 10, 4, 8, true }), R"({"bytes":10,"protected_bytes":4,"quota":8,"over_quota":true})");
    EXPECT_EQ(
        cache_usage_to_json({ 8, 0, 8, false }), R"({"bytes":8,"protected_bytes":0,"quota":8,"over_quota":false})");
}

struct ReadCase {
    char const* name;
    char const* json;
    std::expected<CachePolicy, std::string> expected;
};

// A policy reads from an object, with keys in any order and unknown keys skipped, or from a
// three-element array in field order. The mode may be a bare name or a one-key object holding
// null. Only types are checked here: days may reach 4294967295 and quota 18446744073709551615, and
// one past either is refused. The day and quota ranges are enforced when saving.
std::vector<ReadCase> const k_read_cases {
    { "object any order, extra keys skipped", R"({"quota":1048576,"x":[1,{}],"mode":"HeadersOnly","days":30})",
        CachePolicy { CacheMode::HeadersOnly, 30, 1048576 } },
    { "array form", R"(["FullOffline",90,5])", CachePolicy { CacheMode::FullOffline, 90, 5 } },
    { "mode as single-key object", R"({"mode":{"Smart":null},"days":0,"quota":0})",
        CachePolicy { CacheMode::Smart, 0, 0 } },
    { "ranges are not checked when reading", R"({"mode":"Smart","days":4294967295,"quota":18446744073709551615})",
        CachePolicy { CacheMode::Smart, 4294967295, 18446744073709551615ULL } },
    { "missing key", R"({"mode":"Smart","quota":1})", std::unexpected("missing field `days`") },
    { "mode case matters", R"({"mode":"smart","days":60,"quota":1})",
        std::unexpected("unknown variant `smart`, expected one of `HeadersOnly`, `Smart`, `FullOffline`") },
    { "days above u32", R"({"mode":"Smart","days":4294967296,"quota":1})",
        std::unexpected("invalid value: integer `4294967296`, expected u32") },
    { "days fractional", R"({"mode":"Smart","days":60.5,"quota":1})",
        std::unexpected("invalid type: floating point `60.5`, expected u32") },
    { "quota negative", R"({"mode":"Smart","days":60,"quota":-1})",
        std::unexpected("invalid value: integer `-1`, expected u64") },
    { "quota as text", R"({"mode":"Smart","days":60,"quota":"1"})",
        std::unexpected("invalid type: string \"1\", expected u64") },
    { "short array", R"(["Smart",60])",
        std::unexpected("invalid length 2, expected struct CachePolicy with 3 elements") },
    { "long array", R"(["Smart",60,1,2])", std::unexpected("invalid length 4, expected fewer elements in array") },
    { "not an object", "null", std::unexpected("invalid type: null, expected struct CachePolicy") },
    { "repeated key", R"({"mode":"Smart","days":60,"quota":1,"days":61})", std::unexpected("duplicate field `days`") },
    { "quota beyond u64", R"({"mode":"Smart","days":60,"quota":18446744073709551616})",
        std::unexpected("invalid value: integer `18446744073709551616`, expected u64") },
};

TEST(CachePolicyJson, ReadsAcceptedFormsAndRefusesTheRest)
{
    for (ReadCase const& c : k_read_cases) {
        SCOPED_TRACE(c.name);
        // Every text must parse as JSON first, so each refusal checked comes from
        // cache_policy_from_json itself.
        auto const parsed = base::parse_json(c.json);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(cache_policy_from_json(*parsed), c.expected);
    }
}

// Only the exact, case-sensitive names map to their modes; any other stored text, even empty,
// reads as Smart.
TEST(CachePolicy, StoredModeTextOtherThanExactNamesReadsAsSmart)
{
    EXPECT_EQ(cache_mode_from_stored("HeadersOnly"), CacheMode::HeadersOnly);
    EXPECT_EQ(cache_mode_from_stored("FullOffline"), CacheMode::FullOffline);
    EXPECT_EQ(cache_mode_from_stored("Smart"), CacheMode::Smart);
    EXPECT_EQ(cache_mode_from_stored("smart"), CacheMode::Smart);
    EXPECT_EQ(cache_mode_from_stored("headersonly"), CacheMode::Smart);
    EXPECT_EQ(cache_mode_from_stored(""), CacheMode::Smart);
}

} // namespace
} // namespace tavrin::storage
