/*
 * Tests that read_release_manifest accepts a body only when every member it checks has the right
 * form, and that is_rfc3339_date_time accepts only well-formed, in-range date-times. Each table
 * row is run in a loop, and a failure reports the row's name. A row without a version expects no
 * manifest. Other rows compare the version, the download URL and the notes. Separate tests cover
 * the JSON nesting limit and the package-kind argument, which picks a platform entry with a suffix
 * ahead of the plain linux-x86_64 entry.
 */
#include "base/json_value.h"
#include "updates/release_manifest.h"
#include "updates/rfc3339.h"

#include <gtest/gtest.h>
#include <optional>
#include <string_view>

namespace tavrin::updates {
namespace {

// Only rows that expect a manifest compare url and notes, so the defaults mean an empty URL and no
// notes.
struct ManifestCase {
    std::string_view name;
    std::string_view body;
    std::optional<std::string_view> version; // nothing: not a manifest
    std::string_view url = {};
    std::optional<std::string_view> notes = std::nullopt;
};

TEST(ReleaseManifest, ReadsTheReleaseAndThePackageOfThisPlatform)
{
    // The rows fix the precedence rules. version is used over name, and a null version is a
    // failure rather than a fall-back to name. A linux-x86_64 entry under platforms wins over the
    // top-level url and signature. A broken entry spoils the whole manifest, even another
    // platform's. A repeated key keeps its last value, and only that value's form is checked.
    ManifestCase const cases[] = {
        { "top-level package",
            R"({"version":"0.2.0","notes":"New.","pub_date":"2026-01-02T03:04:05Z","url":"https://u.example/p","signature":"c2ln"})",
            "0.2.0", "https://u.example/p", "New." },
        { "name for version, null notes, other members ignored",
            R"({"name":"1.0.0-rc.1","notes":null,"pub_date":null,"url":"https://u.example/p","signature":"s","extra":[1]})",
            "1.0.0-rc.1", "https://u.example/p" },
        { "version wins over name",
            R"({"version":"0.3.0","name":"TAVRIN Mail 3","url":"https://u.example/p","signature":"s"})", "0.3.0",
            "https://u.example/p" },
        { "platform entry",
            R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://u.example/w","signature":"w"},
             "linux-x86_64":{"url":"https://u.example/l","signature":"l"}},"url":"https://u.example/top","signature":"t"})",
            "0.2.0", "https://u.example/l" },
        // As written: the check of the update server's addresses judges
        // this text, and the download asks the address it parses to.
        { "the package address as written", R"({"version":"0.2.0","url":" https://u.example/a b#","signature":"s"})",
            "0.2.0", " https://u.example/a b#" },
        { "not JSON", R"({"version":"0.2.0",)", std::nullopt },
        { "not an object", R"(["0.2.0"])", std::nullopt },
        { "no version", R"({"url":"https://u.example/p","signature":"s"})", std::nullopt },
        { "null version does not fall back to name",
            R"({"version":null,"name":"0.2.0","url":"https://u.example/p","signature":"s"})", std::nullopt },
        { "version not semantic", R"({"version":"v0.2.0","url":"https://u.example/p","signature":"s"})", std::nullopt },
        { "version a number", R"({"version":2,"url":"https://u.example/p","signature":"s"})", std::nullopt },
        { "notes a number", R"({"version":"0.2.0","notes":1,"url":"https://u.example/p","signature":"s"})",
            std::nullopt },
        { "publication time not RFC 3339",
            R"({"version":"0.2.0","pub_date":"2026-01-02 03:04:05","url":"https://u.example/p","signature":"s"})",
            std::nullopt },
        { "no signature", R"({"version":"0.2.0","url":"https://u.example/p"})", std::nullopt },
        { "no url", R"({"version":"0.2.0","signature":"s"})", std::nullopt },
        { "url not a URL", R"({"version":"0.2.0","url":"u.example/p","signature":"s"})", std::nullopt },
        { "url on port 0", R"({"version":"0.2.0","url":"https://u.example:0/p","signature":"s"})", std::nullopt },
        { "url with a query", R"({"version":"0.2.0","url":"https://u.example/p?x=1","signature":"s"})", "0.2.0",
            "https://u.example/p?x=1" },
        { "no entry for this platform",
            R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":"https://u.example/w","signature":"w"}},
             "url":"https://u.example/top","signature":"t"})",
            std::nullopt },
        { "another platform's entry broken",
            R"({"version":"0.2.0","platforms":{"windows-x86_64":{"url":1,"signature":"w"},
             "linux-x86_64":{"url":"https://u.example/l","signature":"l"}}})",
            std::nullopt },
        { "platforms not an object",
            R"({"version":"0.2.0","platforms":[],"url":"https://u.example/p","signature":"s"})", std::nullopt },
        { "not UTF-8", "{\"version\":\"0.2.0\",\"notes\":\"\xff\",\"url\":\"https://u.example/p\",\"signature\":\"s\"}",
            std::nullopt },
        { "a repeated key takes its last value",
            R"({"version":"0.1.0","version":"0.2.0","url":"https://u.example/p","signature":"s"})", "0.2.0",
            "https://u.example/p" },
        { "only the last entry of a repeated platform must have its form",
            R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":1},
             "linux-x86_64":{"url":"https://u.example/l","signature":"l"}}})",
            "0.2.0", "https://u.example/l" },
    };
    for (auto const& c : cases) {
        // With std::nullopt as the package kind, only the plain linux-x86_64 entry or the
        // top-level package can be read.
        auto const manifest = read_release_manifest(c.body, std::nullopt);
        if (!c.version) {
            EXPECT_FALSE(manifest.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(manifest.has_value()) << c.name;
        EXPECT_EQ(to_string(manifest->version), *c.version) << c.name;
        EXPECT_EQ(manifest->download_url, c.url) << c.name;
        // A row without notes expects std::nullopt, so a null notes member must read as no notes.
        EXPECT_EQ(manifest->notes, c.notes) << c.name;
    }
}

TEST(ReleaseManifest, NestingDeeperThanTheJsonLimitIsNotAManifest)
{
    // extra holds depth nested empty arrays, e.g. depth 3 gives "extra":[[[]]]; with the outer
    // object that makes depth + 1 levels.
    auto const nested = [](std::size_t depth) {
        return R"({"version":"0.2.0","url":"https://u.example/p","signature":"s","extra":)" + std::string(depth, '[')
            + std::string(depth, ']') + "}";
    };
    // Counting the outer object, the first body reaches exactly k_json_max_depth levels and is
    // read; the second goes two levels past it and is refused.
    EXPECT_TRUE(read_release_manifest(nested(base::k_json_max_depth - 1), std::nullopt).has_value());
    EXPECT_FALSE(read_release_manifest(nested(base::k_json_max_depth + 1), std::nullopt).has_value());
}

TEST(ReleaseManifest, AKnownPackageKindPrefersItsOwnEntry)
{
    constexpr std::string_view body =
        R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://u.example/l","signature":"l"},
            "linux-x86_64-setup":{"url":"https://u.example/s","signature":"s"}}})";
    // With kind "setup" the linux-x86_64-setup entry is taken, signature included; a kind with no
    // entry of its own, such as "deb", falls back to the plain entry.
    auto const specific = read_release_manifest(body, "setup");
    ASSERT_TRUE(specific.has_value());
    EXPECT_EQ(specific->download_url, "https://u.example/s");
    EXPECT_EQ(specific->signature, "s");
    auto const general = read_release_manifest(body, "deb");
    ASSERT_TRUE(general.has_value());
    EXPECT_EQ(general->download_url, "https://u.example/l");
}

TEST(Rfc3339, DateTimesInRangeOnly)
{
    // Accepted forms include lower-case t and z, a leap second with a fraction and an offset, an
    // offset of -23:59, and a leap day in a century year divisible by 400.
    constexpr std::string_view valid[] = {
        "2026-01-02T03:04:05Z",
        "2026-01-02t03:04:05z",
        "2024-02-29T23:59:60.123456+01:00",
        "2000-02-29T00:00:00-23:59",
        "1999-12-31T23:59:59.9Z",
    };
    // Refused forms include a missing time or offset, a space for T, and an out-of-range month,
    // day, hour, minute or second. Also refused are a leap day in a century year not divisible by
    // 400, a dot without digits, an offset without a colon or past 23:59, a one-digit month, a
    // trailing space and a sign before the year.
    constexpr std::string_view invalid[] = {
        "",
        "2026-01-02",
        "2026-01-02T03:04:05",
        "2026-01-02 03:04:05Z",
        "2026-13-01T00:00:00Z",
        "2026-00-01T00:00:00Z",
        "2023-02-29T00:00:00Z",
        "1900-02-29T00:00:00Z",
        "2026-04-31T00:00:00Z",
        "2026-01-02T24:00:00Z",
        "2026-01-02T03:60:00Z",
        "2026-01-02T03:04:61Z",
        "2026-01-02T03:04:05.Z",
        "2026-01-02T03:04:05+0100",
        "2026-01-02T03:04:05+24:00",
        "2026-1-02T03:04:05Z",
        "2026-01-02T03:04:05Z ",
        "+2026-01-02T03:04:05Z",
    };
    for (auto const text : valid) {
        EXPECT_TRUE(is_rfc3339_date_time(text)) << text;
    }
    for (auto const text : invalid) {
        EXPECT_FALSE(is_rfc3339_date_time(text)) << text;
    }
}

} // namespace
} // namespace tavrin::updates
