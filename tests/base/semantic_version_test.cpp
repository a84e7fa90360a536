/*
 * Checks parse_semantic_version, to_string and compare_versions. Only the strict major.minor.patch
 * form, with optional pre-release and build identifiers, parses. Valid text prints back unchanged.
 * Versions compare in a strict order where build metadata decides only when everything else is
 * equal.
 */
#include "base/semantic_version.h"

#include <gtest/gtest.h>
#include <string_view>

namespace tavrin::base {
namespace {

TEST(SemanticVersion, ReadsTheStrictFormAndWritesItBackUnchanged)
{
    constexpr std::string_view valid[] = {
        "0.0.0",
        "0.1.1",
        "10.20.30",
        "10.20.300",
        "18446744073709551615.0.0",
        "1.2.3-0",
        "1.2.3-alpha-1.x-y",
        "1.0.0-0A.is.legal",
        "1.2.3+001",
        "1.2.3-rc.1+build.5",
        "1.0.0-x.7.z.92",
        "1.0.0+21AF26D3----117B344092BD",
    };
    for (auto const text : valid) {
        auto const version = parse_semantic_version(text);
        ASSERT_TRUE(version.has_value()) << text;
        EXPECT_EQ(to_string(*version), text);
    }
    // The pre-release and build parts are split on dots into their identifiers.
    auto const parts = parse_semantic_version("1.2.3-rc.1+build.5");
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->major, 1U);
    EXPECT_EQ(parts->minor, 2U);
    EXPECT_EQ(parts->patch, 3U);
    EXPECT_EQ(parts->pre_release, (std::vector<std::string> { "rc", "1" }));
    EXPECT_EQ(parts->build, (std::vector<std::string> { "build", "5" }));
}

TEST(SemanticVersion, RefusesEverythingElse)
{
    // Refused inputs include missing or extra core numbers and leading zeros in numbers or numeric
    // pre-release identifiers. Also refused are empty identifiers, characters outside letters,
    // digits and hyphen, surrounding space, and a major number above the 64-bit maximum.
    constexpr std::string_view invalid[] = {
        "",
        "1",
        "1.2",
        "1.2.3.4",
        "01.2.3",
        "1.02.3",
        "1.2.03",
        "v1.2.3",
        " 1.2.3",
        "1.2.3 ",
        "1.2.3-",
        "1.2.3+",
        "1.2.3-01",
        "1.2.3-a..b",
        "1.2.3-a_b",
        "1.2.3+a..b",
        "1.2.3+a+b",
        "18446744073709551616.0.0",
        "-1.2.3",
        "1.2.-3",
        "1..3",
        "1.2.x",
        "1.2.3-é",
        "1.2.3\n",
        "+1.2.3",
    };
    for (auto const text : invalid) {
        EXPECT_FALSE(parse_semantic_version(text).has_value()) << '"' << text << '"';
    }
}

// Each version orders strictly before every one after it.
void expect_ascending(std::initializer_list<std::string_view> texts)
{
    std::vector<SemanticVersion> versions;
    for (auto const text : texts) {
        auto version = parse_semantic_version(text);
        ASSERT_TRUE(version.has_value()) << text;
        versions.push_back(std::move(*version));
    }
    for (std::size_t i = 0; i < versions.size(); ++i) {
        // Each version compares equal to itself, and both orders of each pair are checked, so the
        // comparison must be antisymmetric.
        EXPECT_EQ(compare_versions(versions[i], versions[i]), std::strong_ordering::equal) << to_string(versions[i]);
        for (std::size_t j = i + 1; j < versions.size(); ++j) {
            EXPECT_EQ(compare_versions(versions[i], versions[j]), std::strong_ordering::less)
                << to_string(versions[i]) << " < " << to_string(versions[j]);
            EXPECT_EQ(compare_versions(versions[j], versions[i]), std::strong_ordering::greater)
                << to_string(versions[j]) << " > " << to_string(versions[i]);
        }
    }
}

TEST(SemanticVersion, NumbersOrderByValueNotByText)
{
    // 0.1.10 follows 0.1.2 because 10 > 2 as numbers, although "10" sorts before "2" as text.
    expect_ascending({ "0.1.1", "0.1.2", "0.1.10", "0.2.0", "0.10.0", "1.0.0", "2.0.0", "10.0.0" });
}

TEST(SemanticVersion, PreReleasesComeBeforeTheReleaseInTheirOwnOrder)
{
    // A pre-release precedes its release, and a longer identifier list follows its own prefix.
    // Numeric identifiers precede alphanumeric ones.
    expect_ascending({ "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
        "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1-0", "1.0.1" });
    // Numeric identifiers beyond any integer type still order by value.
    expect_ascending({ "1.0.0-9", "1.0.0-99999999999999999999", "1.0.0-100000000000000000000", "1.0.0-a" });
}

TEST(SemanticVersion, BuildMetadataBreaksTheLastTieOnly)
{
    // Build metadata is compared only after the pre-release, so alpha+zzz still precedes alpha.1,
    // and 1.0.0 without a build precedes every 1.0.0+ build.
    expect_ascending({ "1.0.0-alpha+zzz", "1.0.0-alpha.1", "1.0.0", "1.0.0+1", "1.0.0+01", "1.0.0+2", "1.0.0+10",
        "1.0.0+10.1", "1.0.0+a", "1.0.0+b", "1.0.1+a" });
}

} // namespace
} // namespace tavrin::base
