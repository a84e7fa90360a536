#include "shell/shell_folders.h"

#include <glib.h>

namespace tavrin::shell {

std::expected<std::filesystem::path, core::HostError> ShellFolders::app_data_folder() const
{
    const gchar* base = g_get_user_data_dir();
    if (base == nullptr || !g_path_is_absolute(base)) {
        return std::unexpected(core::HostError{"Cannot find the per-user data folder"});
    }
    return std::filesystem::path(base) / m_identifier;
}

}  // namespace tavrin::shell
