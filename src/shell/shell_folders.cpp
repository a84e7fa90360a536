#include "shell/shell_folders.h"

#include "base/try.h"
#include "core/xdg_folders.h"

namespace tavrin::shell {

std::expected<std::filesystem::path, core::HostError> ShellFolders::app_data_folder() const
{
    // The same base folder as the headless host, read by the same rules (a
    // relative XDG_DATA_HOME is ignored), not as the toolkit reads it.
    auto base = TRY(core::base_folder(core::BaseFolder::Data));
    return base / m_identifier;
}

}  // namespace tavrin::shell
