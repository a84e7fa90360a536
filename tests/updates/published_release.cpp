/*
 * Publishes releases on the test release server and builds the JSON answers that the update tests
 * compare against. publish writes bytes seeded by the path and signs the written file. manifest
 * wraps the package's URL and signature in a linux-x86_64 entry. offer chains the two, putting the
 * package at pkg/<version>.bin and the manifest at k_manifest_path. offered_version and
 * staged_package read UpdateState through its guarded locks.
 */
#include "published_release.h"

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

namespace tavrin::updates::testing::published {

std::string offer_json(std::string_view version, std::optional<std::string_view> notes)
{
    // Members in the order the page receives them.
    nlohmann::ordered_json const release { { "version", version },
        { "notes", notes ? nlohmann::ordered_json(*notes) : nullptr } };
    // The dumped text compares as a plain string, e.g.
    // {"configured":true,"available":{"version":"0.2.0","notes":null}} when notes is std::nullopt.
    return nlohmann::ordered_json { { "configured", true }, { "available", release } }.dump();
}

std::string package_bytes(std::string_view seed)
{
    // Hashing the seed makes the same seed give the same bytes within a run, so a staged file can
    // be compared with package_bytes of its path.
    std::mt19937 random { static_cast<std::uint32_t>(std::hash<std::string_view> {}(seed)) };
    std::string bytes(k_package_size, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

Package publish(ReleaseSite const& site, std::string_view path, SigningKey const& key, std::string_view signed_for,
    SignatureForm form)
{
    Package package { site.url(path), {}, package_bytes(path) };
    site.write(path, package.bytes);
    // A tab marks a whole trusted comment; anything else is a version turned into one by
    // version_comment.
    auto const comment
        = signed_for.find('\t') != std::string_view::npos ? std::string { signed_for } : version_comment(signed_for);
    package.signature = sign(site.file(path), key, comment, form);
    return package;
}

std::string manifest(
    std::string_view version, std::string_view url, std::string_view signature, std::optional<std::string_view> notes)
{
    nlohmann::json body {
        { "version", version },
        { "pub_date", "2026-01-02T03:04:05Z" },
        { "platforms", { { "linux-x86_64", { { "url", url }, { "signature", signature } } } } },
    };
    if (notes) {
        body["notes"] = *notes;
    }
    return body.dump();
}

std::string offer(ReleaseSite const& site, std::string_view version, std::string_view package_query)
{
    auto const package = publish(site, "pkg/" + std::string { version } + ".bin", test_key(), version);
    // The query, e.g. "stall" or "chunked", goes only into the manifest's package URL and tells
    // the test server how to serve the package.
    auto const url = package_query.empty() ? package.url : package.url + "?" + std::string { package_query };
    site.write(k_manifest_path, manifest(version, url, package.signature));
    return site.url(k_manifest_path);
}

std::string offered_version(UpdateState& state)
{
    auto release = state.release.lock();
    EXPECT_TRUE(release.has_value());
    // A marked mutex gives an empty lock and fails the test; an empty release pointer also answers
    // "none".
    return release && **release ? (**release)->version : std::string { "none" };
}

std::optional<StagedPackage> staged_package(UpdateState& state)
{
    auto staged = state.staged.lock();
    EXPECT_TRUE(staged.has_value());
    return staged ? **staged : std::nullopt;
}

} // namespace tavrin::updates::testing::published
