/*
 * Checks three small pieces of the core: a command call keeps only its first answer, the state
 * registry holds one record per type, and the data folder follows XDG_DATA_HOME and HOME.
 * ScopedEnv sets the variables for each table row and restores them when the row ends, so neither
 * later rows nor later tests see them.
 */
#include "core/host.h"
#include "core/state_registry.h"
#include "core/xdg_folders.h"
#include "recording_answer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavrin::core {
namespace {

TEST(CommandCall, OnlyTheFirstAnswerReachesTheHost)
{
    auto [call, box] = testing::make_call("outbox");
    EXPECT_FALSE(call.answered());
    // This reject is the first answer, so it is the one kept; the resolve and reject after it
    // leave the count at 1 and the text "first".
    call.reject("first");
    call.resolve("null");
    call.reject("third");
    EXPECT_TRUE(call.answered());
    auto const answer = box->peek();
    EXPECT_EQ(answer.count, 1);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, "first");
}

TEST(StateRegistry, HoldsOneRecordPerTypeAndRefusesASecond)
{
    struct First {
        int value;
    };
    struct Second {
        int value;
    };
    StateRegistry registry;
    EXPECT_EQ(registry.find<First>(), nullptr);
    ASSERT_TRUE(registry.manage(std::make_shared<First>(First{1})));
    // A second First is refused and the first record stays, as the value 1 read back below shows.
    EXPECT_FALSE(registry.manage(std::make_shared<First>(First{2})));
    ASSERT_TRUE(registry.manage(std::make_shared<Second>(Second{3})));
    EXPECT_EQ(registry.find<First>()->value, 1);
    EXPECT_EQ(registry.find<Second>()->value, 3);
}

// Restores one environment variable when the test ends.
class ScopedEnv {
public:
    ScopedEnv(char const* name, char const* value)
        : m_name(name)
    {
        // Copied at once, since a later setenv may invalidate the pointer that getenv returned.
        if (char const* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the rows here pass string
    // literals.
    char const* m_name;
    std::optional<std::string> m_old;
};

TEST(XdgFolders, DataFolderFollowsTheBaseDirectoryRules)
{
    struct Row {
        char const* data_home;
        char const* home;
        char const* expected; // nullptr: resolving fails
    };
    // An empty or relative XDG_DATA_HOME counts as unset and falls back to HOME/.local/share; when
    // HOME is unset or relative too, resolving fails.
    Row const rows[] = {
        {"/data/xdg", "/home/u", "/data/xdg/dev.tavrin.mail"},
        {nullptr, "/home/u", "/home/u/.local/share/dev.tavrin.mail"},
        {"", "/home/u", "/home/u/.local/share/dev.tavrin.mail"},
        {"relative/dir", "/home/u", "/home/u/.local/share/dev.tavrin.mail"},
        {nullptr, nullptr, nullptr},
        {"relative", "also-relative", nullptr},
    };
    for (auto const& row : rows) {
        ScopedEnv const data_home{"XDG_DATA_HOME", row.data_home};
        ScopedEnv const home{"HOME", row.home};
        auto const folder = XdgFolders{}.app_data_folder();
        SCOPED_TRACE(row.data_home == nullptr ? "(unset)" : row.data_home);
        if (row.expected == nullptr) {
            EXPECT_FALSE(folder.has_value());
        } else {
            ASSERT_TRUE(folder.has_value()) << folder.error().text;
            EXPECT_EQ(folder->string(), row.expected);
        }
    }
}

} // namespace
} // namespace tavrin::core
