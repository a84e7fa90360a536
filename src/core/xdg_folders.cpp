/*
 * Finds the per-user data folder from the environment. It uses XDG_DATA_HOME when that names an
 * absolute path, else HOME/.local/share, and appends the application identifier.
 */
#include "core/xdg_folders.h"

#include <cstdlib>

namespace tavrin::core {

std::filesystem::path absolute_from_env(char const* name)
{
    char const* value = std::getenv(name);
    // An unset, empty or relative value counts as absent and comes back as an empty path.
    if (value == nullptr || *value == '\0')
        return {};
    std::filesystem::path path{value};
    return path.is_absolute() ? path : std::filesystem::path{};
}

std::expected<std::filesystem::path, HostError> XdgFolders::app_data_folder() const
{
    auto base = absolute_from_env("XDG_DATA_HOME");
    if (base.empty()) {
        auto const home = absolute_from_env("HOME");
        if (home.empty())
            return std::unexpected(HostError{"Cannot find the data folder: neither XDG_DATA_HOME nor HOME names an absolute folder"});
        // For example, with HOME=/home/u and no usable XDG_DATA_HOME, the folder is
        // /home/u/.local/share/dev.tavrin.mail.
        base = home / ".local" / "share";
    }
    return base / k_app_identifier;
}

} // namespace tavrin::core
