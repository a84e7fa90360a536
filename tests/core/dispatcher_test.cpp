/*
 * Checks command lookup and dispatch. find_command is tried on a table of every known name with
 * whole names and near misses. command_table must hold each name once with one body, synchronous
 * exactly for the listed commands. dispatch_command, through CoreFixture, must leave unknown names
 * to the host, reject missing state and arguments that are not an object, and let an asynchronous
 * command report its decoding failure from its task.
 */
#include "core/commands/command_table.h"
#include "core/failure_texts.h"
#include "core_fixture.h"

#include <algorithm>
#include <asio/post.hpp>
#include <future>
#include <gtest/gtest.h>

namespace tavrin::core {
namespace {

using testing::CoreFixture;
using namespace std::literals;

// Every command name the page knows, to check the matcher on all length
// groups whatever the real table holds today.
constexpr std::string_view k_all_names[] = {
    "sync",
    "body",
    "send",
    "outbox",
    "connect",
    "headers",
    "load_draft",
    "save_draft",
    "pause_sync",
    "undo_queued",
    "search_mail",
    "cache_usage",
    "conversation",
    "cache_recent",
    "cache_policy",
    "check_update",
    "queue_message",
    "submit_queued",
    "sync_progress",
    "discard_queued",
    "install_update",
    "current_account",
    "download_update",
    "set_cache_policy",
};

TEST(FindCommand, MatchesWholeNamesOnlyInEveryLengthGroup)
{
    std::vector<host::CommandEntry> table;
    for (auto const name : k_all_names) {
        // Only names matter to find_command, so each entry has no body.
        table.push_back(host::CommandEntry { name, nullptr, nullptr });
    }
    std::ranges::sort(table, {}, &host::CommandEntry::name);
    for (auto const name : k_all_names) {
        auto const* found = find_command(table, name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->name, name);
    }
    // Near misses differ by case, spaces, a cut or extra character, or an embedded NUL; the sv
    // literals keep the NUL, so "sync\0"sv is five characters long and must not match "sync".
    std::string_view const misses[] = {
        "Sync",
        "sync ",
        " sync",
        "SYNC",
        "cache",
        "cache_rece",
        "cache_recent_",
        "outbox\n",
        "connect\0x"sv,
        "",
        "syn",
        "set_cache_policy_",
        "headerss",
        "load_drafts",
        "current_accounts",
        "sync\0"sv,
    };
    for (auto const name : misses) {
        EXPECT_EQ(find_command(table, name), nullptr) << '"' << name << '"';
    }
    // Names of lengths that no command has.
    for (std::size_t length : { 1U, 2U, 3U, 5U, 8U, 9U, 17U, 40U }) {
        // Command names are 4, 6, 7 and 10 to 16 characters long, so none of these lengths has a
        // group to search.
        EXPECT_EQ(find_command(table, std::string(length, 's')), nullptr) << length;
    }
}

TEST(CommandTable, HoldsEachNameOnceWithExactlyOneBody)
{
    auto const table = command_table();
    for (auto const& entry : table) {
        // Exactly one body is set, and find_command returning this very entry fails if the name
        // appears twice.
        EXPECT_NE(entry.sync == nullptr, entry.async == nullptr) << entry.name;
        EXPECT_EQ(find_command(table, entry.name), &entry) << entry.name;
        EXPECT_NE(std::ranges::find(k_all_names, entry.name), std::end(k_all_names)) << entry.name;
    }
}

TEST(CommandTable, EachCommandRunsInItsKind)
{
    // The page relies on these answering within the call, in call order;
    // every other command runs as a task.
    constexpr std::string_view synchronous[] = {
        "current_account",
        "load_draft",
        "save_draft",
        "headers",
        "search_mail",
        "conversation",
        "queue_message",
        "undo_queued",
        "discard_queued",
        "outbox",
        "pause_sync",
        "sync_progress",
        "cache_policy",
        "set_cache_policy",
        "cache_usage",
    };
    // Any command missing from the list, or listed but run as a task, fails here.
    for (auto const& entry : command_table()) {
        bool const sync = std::ranges::find(synchronous, entry.name) != std::end(synchronous);
        EXPECT_EQ(entry.sync != nullptr, sync) << entry.name;
    }
}

class Dispatcher : public CoreFixture { };

TEST_F(Dispatcher, UnknownNamesAreLeftToTheHost)
{
    // Each is a near miss of a real name, so the fixture's rejection is the answer.
    for (auto const* name : { "Sync", "pause_sync ", "pause", "current_accoun", "nothing" }) {
        auto const answer = call(name);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.text, std::string { "Command " } + name + " not found");
    }
}

TEST_F(Dispatcher, PauseSyncStoresTrueAndAnswersNullWhenNothingRuns)
{
    auto const answer = call("pause_sync");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.text, "null");
    EXPECT_TRUE(m_state->pause->load());
    // A second pause keeps the flag true and still answers null.
    EXPECT_EQ(call("pause_sync").text, "null");
    EXPECT_TRUE(m_state->pause->load());
}

TEST_F(Dispatcher, CurrentAccountAnswersNullThenTheAccount)
{
    // The fresh store has no account yet, so the answer is JSON null.
    EXPECT_EQ(call("current_account").text, "null");
    set_account(testing::sample_account());
    auto const answer = call("current_account");
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.text,
        "{\"id\":\"acct-1\",\"email\":\"me@example.test\",\"imap_host\":\"127.0.0.1\","
        "\"imap_port\":993,\"smtp_host\":\"127.0.0.1\",\"smtp_port\":587,\"username\":\"me\"}");
}

TEST_F(Dispatcher, MarkedAccountMutexAnswersTheStorageTextFromThenOn)
{
    set_account(testing::sample_account());
    // Once the account mutex is marked failed every call fails with k_storage_unavailable; three
    // attempts show the mark stays.
    mark_failed(m_state->account);
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto const answer = call("current_account");
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.text, k_storage_unavailable);
    }
}

TEST_F(Dispatcher, MissingStateIsRejectedNamingState)
{
    host::StateRegistry empty;
    auto [call, box] = testing::make_call("pause_sync");
    // With no state registered the name is still handled, and the rejection names `state` and the
    // command.
    ASSERT_TRUE(dispatch_command(call, empty, *m_runtime));
    auto const answer = box->wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->resolved);
    EXPECT_NE(answer->text.find("`state`"), std::string::npos) << answer->text;
    EXPECT_NE(answer->text.find("pause_sync"), std::string::npos) << answer->text;
}

TEST_F(Dispatcher, ArgumentsThatAreNotAnObjectAreRejected)
{
    // An array, null, cut-off JSON and text after an object are all refused, each naming the
    // command.
    for (auto const* arguments : { "[]", "null", "{", "{\"a\":1} x" }) {
        auto const answer = call("pause_sync", arguments);
        EXPECT_FALSE(answer.resolved) << arguments;
        EXPECT_NE(answer.text.find("pause_sync"), std::string::npos) << answer.text;
    }
}

TEST_F(Dispatcher, AsyncDecodingFailureIsReportedByTheTask)
{
    // Hold the only task thread so the task cannot run before we look.
    host::Runtime runtime { 1, 1 };
    std::promise<void> release;
    auto released = release.get_future().share();
    // The posted job blocks on the future, so the connect task waits in the queue until set_value.
    asio::post(runtime.tasks(), [released] { released.wait(); });

    auto [call, box] = testing::make_call("connect", R"({"password":"pw"})");
    ASSERT_TRUE(dispatch_command(call, m_states, runtime));
    // The call counts as answered once the task holds it, though nothing is in the box yet.
    EXPECT_TRUE(call.answered()) << "the task owns the call now";
    EXPECT_EQ(box->peek().count, 0) << "answered before the task ran";
    release.set_value();
    auto const answer = box->wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->resolved);
    // Decoding fails in the task because config is missing, so no account is stored.
    EXPECT_EQ(answer->text, "command connect missing required key config");
    auto account = m_state->account.lock();
    ASSERT_TRUE(account.has_value());
    EXPECT_FALSE((*account)->has_value());
}

} // namespace
} // namespace tavrin::core
