#pragma once
// The per-user folders of the freedesktop base-directory rules, for hosts
// without a toolkit of their own (the headless host) and for the desktop
// shell alike, so both name the same folders. Reads the environment on each
// call; keeps nothing.

#include "core/host.h"

namespace tavrin::core {

// The application identifier: names the data folder.
inline constexpr std::string_view k_app_identifier = "dev.tavrin.mail";

enum class BaseFolder {
    Data,  // $XDG_DATA_HOME, else ~/.local/share
    Cache, // $XDG_CACHE_HOME, else ~/.cache
};

// The user's base folder of `kind`. The variable counts only when it names
// an absolute folder: the rules say to ignore a relative one, which would
// otherwise resolve against whatever the working folder happens to be.
// Fails when neither the variable nor HOME gives an absolute folder.
[[nodiscard]] std::expected<std::filesystem::path, HostError> base_folder(BaseFolder kind);

class XdgFolders final : public FolderResolver {
public:
    // base_folder(Data) joined with dev.tavrin.mail.
    [[nodiscard]] std::expected<std::filesystem::path, HostError> app_data_folder() const override;
};

} // namespace tavrin::core
