/*
 * Creates a folder and its missing parents with owner-only access, then sets the folder's own mode
 * to exactly k_private_folder_perms. A separate call strips group and other bits from the regular
 * files directly inside a folder. Failures come back as a FolderError whose text names the action,
 * the path and the system's message.
 */
#include "core/desktop/private_folder.h"

#include "base/sys.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace tavrin::core {

namespace {

namespace fs = std::filesystem;

// All group and other bits, each of which make_files_private clears.
constexpr fs::perms k_shared_perms = fs::perms::group_all | fs::perms::others_all;

std::string failure(std::string_view action, fs::path const& path, std::error_code const& error)
{
    std::string text { action };
    text += ' ';
    text += path.string();
    text += ": ";
    text += error.message();
    return text;
}

// The folder and the parents that do not exist yet, outermost first.
std::vector<fs::path> missing_levels(fs::path const& folder)
{
    std::vector<fs::path> missing;
    // Walks upward until a level exists; for /a/b/c with only /a present, this collects /a/b/c,
    // then /a/b.
    for (fs::path level = folder; !level.empty(); level = level.parent_path()) {
        std::error_code ignored;
        // Any other type, including a dangling link or a level that cannot be inspected, ends the
        // walk.
        if (fs::symlink_status(level, ignored).type() != fs::file_type::not_found) {
            break;
        }
        missing.push_back(level);
        // The root is its own parent, so the walk stops there instead of looping.
        if (level == level.parent_path()) {
            break;
        }
    }
    // NOTE: collected innermost first and turned round once: GCC 12 at -O3
    // takes an insert at the front for a null dereference and stops the
    // optimised builds.
    std::ranges::reverse(missing);
    return missing;
}

} // namespace

std::expected<void, base::FolderError> make_private_folder(fs::path const& folder, std::string_view what)
{
    std::string const create_action = "Cannot create the " + std::string { what };
    for (fs::path const& level : missing_levels(folder)) {
        // NOTE: mkdir's mode passes through the umask; a new level is never
        // wider than 0700, and the folder itself gets its exact mode below.
        auto const made = base::sys::mkdir(level, S_IRWXU);
        // EEXIST is accepted because a level may appear between the check and mkdir; the checks
        // after the loop settle what it is.
        if (!made && made.error().code != EEXIST) {
            std::error_code const cause { made.error().code, std::generic_category() };
            return std::unexpected(base::FolderError { failure(create_action, folder, cause) });
        }
    }
    std::error_code error;
    auto const found = fs::status(folder, error);
    if (error) {
        return std::unexpected(base::FolderError { failure(create_action, folder, error) });
    }
    if (found.type() != fs::file_type::directory) {
        return std::unexpected(
            base::FolderError { failure(create_action, folder, std::make_error_code(std::errc::not_a_directory)) });
    }
    // The mode is rewritten only when it differs, so an existing folder with wider bits is
    // narrowed too.
    if ((found.permissions() & fs::perms::mask) != k_private_folder_perms) {
        fs::permissions(folder, k_private_folder_perms, fs::perm_options::replace, error);
        if (error) {
            return std::unexpected(base::FolderError {
                failure("Cannot set the owner-only mode of the " + std::string { what }, folder, error) });
        }
    }
    return {};
}

std::expected<void, base::FolderError> make_files_private(fs::path const& folder)
{
    std::error_code error;
    fs::directory_iterator entries { folder, error };
    // An error from opening or advancing ends the loop and is reported after it.
    for (; !error && entries != fs::directory_iterator {}; entries.increment(error)) {
        auto const status = entries->symlink_status(error);
        if (error) {
            break;
        }
        // Only regular files with some group or other bit are changed; links and subfolders are
        // left alone.
        if (status.type() != fs::file_type::regular || (status.permissions() & k_shared_perms) == fs::perms::none) {
            continue;
        }
        // remove clears just those bits and keeps the owner's as they were.
        fs::permissions(entries->path(), k_shared_perms, fs::perm_options::remove, error);
        if (error) {
            return std::unexpected(
                base::FolderError { failure("Cannot set the owner-only mode of", entries->path(), error) });
        }
    }
    if (error) {
        return std::unexpected(base::FolderError { failure("Cannot read the folder", folder, error) });
    }
    return {};
}

} // namespace tavrin::core
