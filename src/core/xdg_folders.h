#pragma once
// The per-user folders of the freedesktop base-directory rules, for hosts
// without a toolkit of their own (the headless host; the desktop shell may
// use it too). Reads the environment on each call; keeps nothing.

#include "core/host.h"

namespace tavrin::core {

// The application identifier: names the data folder.
inline constexpr std::string_view k_app_identifier = "dev.tavrin.mail";

// The folder an environment variable names, or an empty path when it is
// unset, empty or not absolute (the rules say to ignore a relative one).
[[nodiscard]] std::filesystem::path absolute_from_env(char const* name);

class XdgFolders final : public FolderResolver {
public:
    // $XDG_DATA_HOME/dev.tavrin.mail, or ~/.local/share/dev.tavrin.mail when
    // XDG_DATA_HOME is unset, empty or not absolute (the rules say to ignore
    // a relative one). Fails when neither gives an absolute folder.
    [[nodiscard]] std::expected<std::filesystem::path, HostError> app_data_folder() const override;
};

} // namespace tavrin::core
