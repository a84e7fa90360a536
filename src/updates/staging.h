#pragma once
// The staged package on disk: the per-user local data folder of the
// application holds "updates/verified-package.bin". There is one staging
// file; each staged download replaces its content. Only packages that
// passed their check are written here.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace tavrin::updates {

inline constexpr std::string_view k_staging_folder_name = "updates";
inline constexpr std::string_view k_staging_file_name = "verified-package.bin";

// $XDG_CACHE_HOME/dev.tavrin.mail, or ~/.cache/dev.tavrin.mail when
// XDG_CACHE_HOME is unset, empty or not absolute: the per-user data that may
// be dropped. Named, not created; fails when neither gives an absolute
// folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> xdg_local_data_folder();

// Creates `folder` and every missing parent, each new one readable by its
// owner only (0700); a folder that exists already is no error. Then writes
// `bytes` to `file`, creating it or replacing its whole content. Blocks:
// run it on the blocking pool. Answers the system's error of the step that
// failed; the file may then be partly written.
[[nodiscard]] std::expected<void, std::error_code> stage_worker(
    std::filesystem::path const& folder, std::filesystem::path const& file, std::span<std::uint8_t const> bytes);

// Creates `folder` and every missing parent as stage_worker does.
[[nodiscard]] std::expected<void, std::error_code> create_private_folders(std::filesystem::path const& folder);

// The whole content of the staging file, or the system's error when it is
// missing or cannot be read. Blocks: run it on the blocking pool.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::error_code> read_staged_package(
    std::filesystem::path const& file);

// Writes `bytes` to a new file of a name of its own in `folder`, made with
// `name_prefix`, a random part and `name_suffix`, readable and runnable by
// its owner only (0700). Answers its path; on failure nothing is left.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> write_private_program(
    std::filesystem::path const& folder, std::string_view name_prefix, std::string_view name_suffix,
    std::span<std::uint8_t const> bytes);

} // namespace tavrin::updates
