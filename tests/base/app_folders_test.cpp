// The per-user folders by the base-directory rules: a relative
// XDG_DATA_HOME or XDG_CACHE_HOME is ignored, not used against the working
// folder and not refused.

#include "base/app_folders.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>
#include <string>

namespace tavrin::base {
namespace {

using test_env::ScopedEnv;

// The window, tavrin-headless and start-up all read the data folder here.
TEST(UserFolders, DataFolderFollowsTheBaseDirectoryRules)
{
    struct Row {
        char const* data_home;
        char const* home;
        char const* expected; // nullptr: resolving fails
    };
    Row const rows[] = {
        { "/data/xdg", "/home/u", "/data/xdg/dev.tavrin.mail" },
        { nullptr, "/home/u", "/home/u/.local/share/dev.tavrin.mail" },
        { "", "/home/u", "/home/u/.local/share/dev.tavrin.mail" },
        { "relative/dir", "/home/u", "/home/u/.local/share/dev.tavrin.mail" },
        { nullptr, nullptr, nullptr },
        { "relative", "also-relative", nullptr },
        { "./data", "/home/u", "/home/u/.local/share/dev.tavrin.mail" },
        { "relative/data", "home-relative", nullptr },
    };
    for (auto const& row : rows) {
        ScopedEnv const data_home { "XDG_DATA_HOME", row.data_home };
        ScopedEnv const home { "HOME", row.home };
        auto const folder = UserFolders {}.app_data_folder();
        SCOPED_TRACE(row.data_home == nullptr ? "(unset)" : row.data_home);
        if (row.expected == nullptr) {
            EXPECT_FALSE(folder.has_value());
        } else {
            ASSERT_TRUE(folder.has_value()) << folder.error().text;
            EXPECT_EQ(folder->string(), row.expected);
        }
    }
}

// The cache folder follows the same rules with its own variable and
// fallback; each kind reads only its own variable.
TEST(UserFolders, CacheFolderFollowsTheBaseDirectoryRules)
{
    struct Row {
        char const* cache_home;
        char const* data_home;
        char const* expected; // nullptr: resolving fails
    };
    Row const rows[] = {
        { "/cache/xdg", "/data/xdg", "/cache/xdg" },
        { nullptr, "/data/xdg", "/home/u/.cache" },
        { "", nullptr, "/home/u/.cache" },
        { "relative/cache", nullptr, "/home/u/.cache" },
        { "./cache", "/data/xdg", "/home/u/.cache" },
    };
    ScopedEnv const home { "HOME", "/home/u" };
    for (auto const& row : rows) {
        ScopedEnv const cache_home { "XDG_CACHE_HOME", row.cache_home };
        ScopedEnv const data_home { "XDG_DATA_HOME", row.data_home };
        SCOPED_TRACE(row.cache_home == nullptr ? "(unset)" : row.cache_home);
        auto const folder = base_folder(BaseFolder::Cache);
        ASSERT_TRUE(folder.has_value()) << folder.error().text;
        EXPECT_EQ(folder->string(), row.expected);
    }
    ScopedEnv const no_home { "HOME", "relative-home" };
    ScopedEnv const relative_cache { "XDG_CACHE_HOME", "relative/cache" };
    auto const failed = base_folder(BaseFolder::Cache);
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().text.find("XDG_CACHE_HOME"), std::string::npos) << failed.error().text;
}

} // namespace
} // namespace tavrin::base
