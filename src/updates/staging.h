#pragma once
// The staged package on disk: the per-user local data folder of the
// application holds "updates/verified-package.bin". There is one staging
// file; each staged download replaces it.
//
// NOTE: a download goes first into a private temporary file beside it
// (IncomingPackage), written as the bytes arrive, and is checked there;
// only a complete, verified package is then given the staging file's name,
// in one rename. The staging file is never partly written, and a package
// is held whole in memory only for the check of a legacy signature.

#include "base/unique_fd.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>

namespace tavrin::updates {

inline constexpr std::string_view k_staging_folder_name = "updates";
inline constexpr std::string_view k_staging_file_name = "verified-package.bin";

// $XDG_CACHE_HOME/dev.tavrin.mail, or ~/.cache/dev.tavrin.mail when
// XDG_CACHE_HOME is unset, empty or not absolute: the per-user data that may
// be dropped. Named, not created; fails when neither gives an absolute
// folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> xdg_local_data_folder();

// A package on its way in: a new file of a name of its own in the staging
// folder, readable by its owner only (0600). It is removed when it goes,
// unless stage_worker has made it the staging file. Blocks: use it on the
// blocking pool.
class IncomingPackage {
public:
    // Creates `folder` and every missing parent, each new one readable by
    // its owner only (0700; a folder that exists already is no error, but
    // see create_private_folders),
    // removes what earlier downloads that never finished left there, and
    // creates the file.
    [[nodiscard]] static std::expected<IncomingPackage, std::error_code> create(std::filesystem::path const& folder);

    // Holds no file (what the blocking pool needs to carry one back).
    IncomingPackage() = default;
    IncomingPackage(IncomingPackage&& other) noexcept;
    IncomingPackage& operator=(IncomingPackage&&) = delete;
    IncomingPackage(IncomingPackage const&) = delete;
    IncomingPackage& operator=(IncomingPackage const&) = delete;
    ~IncomingPackage();

    // Writes `bytes` after what was written so far.
    [[nodiscard]] std::expected<void, std::error_code> append(std::span<std::uint8_t const> bytes);

private:
    IncomingPackage(std::filesystem::path path, base::UniqueFd fd)
        : m_path(std::move(path))
        , m_fd(std::move(fd))
    {
    }
    friend std::expected<void, std::error_code> stage_worker(
        IncomingPackage package, std::filesystem::path const& file);

    std::filesystem::path m_path; // empty once staged or moved from
    base::UniqueFd m_fd;
};

// Makes the checked `package` the staging `file` in one rename, replacing
// what was there. On failure the package is removed and `file` is as it was.
[[nodiscard]] std::expected<void, std::error_code> stage_worker(
    IncomingPackage package, std::filesystem::path const& file);

// The staging folder, held open: what is made, read or removed in it is
// named relative to this descriptor, never through its path again.
struct StagingFolder {
    std::filesystem::path path;
    base::UniqueFd fd;
};

// Creates `folder` and every missing parent as IncomingPackage::create does.
// `folder` and the folder above it are the program's own: neither may be a
// link or another user's (else a failure, before anything is changed; a
// link shows as too_many_symbolic_link_levels, another user's folder as
// permission_denied). The staging folder is set back to 0700 when its
// mode is another; the folders above the program's own are left as they
// are.
[[nodiscard]] std::expected<StagingFolder, std::error_code> create_private_folders(std::filesystem::path const& folder);

// A new file in the staging folder and its descriptor.
struct PrivateFile {
    std::filesystem::path path;
    base::UniqueFd fd;
};

// Creates a new file (0600) in `folder`, named `name_prefix`, a random part
// and `name_suffix`, never through a link.
[[nodiscard]] std::expected<PrivateFile, std::error_code> create_private_file(
    StagingFolder const& folder, std::string_view name_prefix, std::string_view name_suffix);

// What a file is read in: pieces of at most one buffer, each handed on
// before the next is read, so no more of a package than a buffer is ever
// in memory.
using PieceSink = std::function<std::expected<void, std::error_code>(std::span<std::uint8_t const> piece)>;

// The staging file opened for reading, or the system's error when it is
// missing or cannot be opened. Blocks: use it on the blocking pool.
[[nodiscard]] std::expected<base::UniqueFd, std::error_code> open_staged_package(std::filesystem::path const& file);

// Reads `fd` from where it stands to its end, handing each piece to
// `on_piece`; the first failure of either ends the reading. Blocks.
[[nodiscard]] std::expected<void, std::error_code> read_pieces(int fd, PieceSink const& on_piece);

// Copies the file `source` from where it stands to a new file of
// create_private_file, readable and runnable by its owner only (0700),
// handing each piece to `on_piece` before it is written; a failure of
// `on_piece` ends the copy. Answers the file still open, so that no
// clean-up takes it for a copy nobody uses; on failure nothing is left.
[[nodiscard]] std::expected<PrivateFile, std::error_code> write_private_program(StagingFolder const& folder,
    std::string_view name_prefix, std::string_view name_suffix, int source, PieceSink const& on_piece);

// The size of the file `fd` holds open.
[[nodiscard]] std::expected<std::uint64_t, std::error_code> file_size(int fd);

} // namespace tavrin::updates
