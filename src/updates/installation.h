#pragma once
// The steps of install_update: the program's own check of the staged file,
// with its failure texts, and the worker that hands it to the updater
// component. Both read the file in pieces and check the bytes they read,
// never the file mapped, so a file changed meanwhile fails the check; only
// a legacy signature makes them keep the whole package in memory.

#include "updates/updater.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

namespace tavrin::updates {

// Checks the staging `file` of `release` under the built-in `public_key`
// before anything is handed over: the file reads to its end, a key is built
// in, it and the release's signature read, the signature holds over the
// bytes, and the signed version equals the release's once leading "v"
// characters are dropped from both. The failure is the command's text for
// the first step that failed. Blocks: run it on the blocking pool.
// `after_piece` is told after each piece of the file is read (tests change
// the file there).
[[nodiscard]] std::expected<void, std::string_view> verify_staged_package(FoundRelease const& release,
    std::filesystem::path const& file, std::string_view public_key, std::function<void()> const& after_piece = {});

// The updater component's installation of `release` from the staging
// `file`; on success the process has ended (or the component's hooks let it
// go on). Blocks: run it on the blocking pool.
[[nodiscard]] std::expected<void, InstallFailure> install_worker(
    std::filesystem::path const& file, FoundRelease const& release, UpdaterComponent const& component);

} // namespace tavrin::updates
