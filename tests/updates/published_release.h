#pragma once
// What the update command tests share: releases published on the test
// release server (packages signed for a version, the manifest that offers
// them), the answers the page expects, and looks into UpdateState.

#include "support/file_contents.h"
#include "support/release_site.h"
#include "support/signing.h"
#include "updates/update_state.h"

#include <cstddef>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin::updates::testing::published {

inline constexpr std::size_t k_package_size = 300 * 1024; // several chunks of the client
inline constexpr std::string_view k_notes = "Faster search.\nFewer surprises.";
inline constexpr std::string_view k_manifest_path = "releases/latest.json";
inline std::string const k_nothing_offered = R"({"configured":true,"available":null})";

// check_update's answer offering `version`.
[[nodiscard]] std::string offer_json(std::string_view version, std::optional<std::string_view> notes = k_notes);

// k_package_size bytes that differ with `seed`.
[[nodiscard]] std::string package_bytes(std::string_view seed);

struct Package {
    std::string url;
    std::string signature;
    std::string bytes;
};

// Writes a package at `path` on the site, signed by `key` for `signed_for`
// (a whole trusted comment when it holds a tab).
Package publish(ReleaseSite const& site, std::string_view path, SigningKey const& key = test_key(),
    std::string_view signed_for = "0.2.0", SignatureForm form = SignatureForm::Prehashed);

// A manifest offering `version` for linux-x86_64.
[[nodiscard]] std::string manifest(std::string_view version, std::string_view url, std::string_view signature,
    std::optional<std::string_view> notes = k_notes);

// Publishes `version` with a package signed for it and answers the endpoint.
std::string offer(ReleaseSite const& site, std::string_view version, std::string_view package_query = {});

// The version `release` holds, or "none".
[[nodiscard]] std::string offered_version(UpdateState& state);

// A copy of what `staged` holds; a marked mutex fails the test.
[[nodiscard]] std::optional<StagedPackage> staged_package(UpdateState& state);

template<typename T> void mark_failed(host::Guarded<T>& guarded)
{
    try {
        auto lock = guarded.lock();
        throw std::runtime_error { "failure while holding the lock" };
    } catch (std::runtime_error const&) {
    }
    ASSERT_TRUE(guarded.failed());
}

using test_files::read_file;

} // namespace tavrin::updates::testing::published
