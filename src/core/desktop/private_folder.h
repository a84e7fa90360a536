#pragma once
// Folders and files no other local user may read: the data folder holds the
// encrypted database and its journals, the update staging folder holds
// downloaded packages before they are checked. Modes are set explicitly after
// creation, so the umask never widens them, and an existing folder that is
// found wider is put back at every start.

#include "base/folder_error.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace tavrin::core {

// rwx for the owner, nothing for anyone else.
inline constexpr std::filesystem::perms k_private_folder_perms = std::filesystem::perms::owner_all;

// Creates `folder` with any missing parents, each new one owner-only, and
// sets `folder` itself to owner-only when it already exists. `what` names the
// folder in the failure text ("data folder"); the text also gives the path.
[[nodiscard]] std::expected<void, base::FolderError> make_private_folder(
    std::filesystem::path const& folder, std::string_view what);

// Takes group and other access off every regular file directly inside
// `folder`; symbolic links and subfolders are left as they are.
[[nodiscard]] std::expected<void, base::FolderError> make_files_private(std::filesystem::path const& folder);

} // namespace tavrin::core
