// The window's data folder is read by the same rules as the headless
// host's: a relative XDG_DATA_HOME is ignored, not used against the
// working folder and not refused.

#include "scoped_env.h"

#include "shell/shell_folders.h"

#include <gtest/gtest.h>

namespace tavrin::shell {
namespace {

using test_env::ScopedEnv;

TEST(ShellFolders, DataFolderIgnoresARelativeDataHome)
{
    const struct {
        const char* data_home;
        const char* expected;
    } rows[] = {
        {"/data/xdg", "/data/xdg/dev.example.id"},
        {"relative/data", "/home/u/.local/share/dev.example.id"},
        {"./data", "/home/u/.local/share/dev.example.id"},
        {"", "/home/u/.local/share/dev.example.id"},
        {nullptr, "/home/u/.local/share/dev.example.id"},
    };
    const ScopedEnv home{"HOME", "/home/u"};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.data_home == nullptr ? "(unset)" : row.data_home);
        const ScopedEnv data_home{"XDG_DATA_HOME", row.data_home};
        const auto folder = ShellFolders("dev.example.id").app_data_folder();
        ASSERT_TRUE(folder.has_value()) << folder.error().text;
        EXPECT_EQ(folder->string(), row.expected);
    }
    const ScopedEnv relative_home{"HOME", "home-relative"};
    const ScopedEnv relative_data{"XDG_DATA_HOME", "relative/data"};
    EXPECT_FALSE(ShellFolders("dev.example.id").app_data_folder().has_value());
}

}  // namespace
}  // namespace tavrin::shell
