#pragma once
// The application identifier and the per-user folders named after it, by
// the freedesktop base-directory rules. The window, tavrin-headless and the
// updater all resolve their folders here, so they always agree. Reads the
// environment on each call; keeps nothing.

#include "base/folder_error.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin::base {

// The application identifier: names the data and cache folders, the
// desktop entry and the single-instance name of the window.
inline constexpr std::string_view k_app_identifier = "dev.tavrin.mail";

enum class BaseFolder {
    Data, // $XDG_DATA_HOME, else ~/.local/share
    Cache, // $XDG_CACHE_HOME, else ~/.cache
};

// The user's base folder of `kind`. The variable counts only when it names
// an absolute folder: the rules say to ignore a relative one, which would
// otherwise resolve against whatever the working folder happens to be.
// Fails when neither the variable nor HOME gives an absolute folder.
[[nodiscard]] std::expected<std::filesystem::path, FolderError> base_folder(BaseFolder kind);

// base_folder(kind) joined with the application identifier; named, not
// created.
[[nodiscard]] std::expected<std::filesystem::path, FolderError> app_folder(BaseFolder kind);

// Where start-up finds the data folder. The program uses UserFolders; tests
// hand start-up a folder of their own.
class FolderResolver {
public:
    virtual ~FolderResolver() = default;
    // The per-user application-data folder; only named here, not created.
    [[nodiscard]] virtual std::expected<std::filesystem::path, FolderError> app_data_folder() const = 0;
};

// The user's own folders: app_folder(BaseFolder::Data).
class UserFolders final : public FolderResolver {
public:
    [[nodiscard]] std::expected<std::filesystem::path, FolderError> app_data_folder() const override;
};

} // namespace tavrin::base
