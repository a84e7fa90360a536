#pragma once
// The steps of install_update besides reading the staged file: the
// program's own check of the staged bytes, with its failure texts, and the
// worker that hands them to the updater component.

#include "updates/updater.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace tavrin::updates {

// Checks the staged `package` of `release` under the built-in `public_key`
// before anything is handed over: a key is built in, it and the release's
// signature read, the signature holds over the bytes, and the signed
// version equals the release's once leading "v" characters are dropped
// from both. The failure is the command's text for the first step that
// failed.
[[nodiscard]] std::expected<void, std::string_view> verify_staged_package(
    FoundRelease const& release, std::span<std::uint8_t const> package, std::string_view public_key);

// The updater component's installation of `release` from `package`; on
// success the process has ended (or the component's hooks let it go on).
// Blocks: run it on the blocking pool.
[[nodiscard]] std::expected<void, InstallFailure> install_worker(
    std::span<std::uint8_t const> package, FoundRelease const& release, UpdaterComponent const& component);

} // namespace tavrin::updates
