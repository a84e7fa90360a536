// A server that sends one byte just inside every read limit, from the
// scripted IMAP server: the sync and the body fetch end at their deadlines
// (shortened here) with the provider's text, the checkpoint stays where it
// was and the sync flag is free for the next sync.

#include "command_driver.h"
#include "mail_json.h"
#include "storage/sync_store.h"
#include "support/process_tag.h"
#include "support/test_env.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace tavrin::core::testing {
namespace {

using nlohmann::json;

constexpr char const* k_operation_failed = "Provider operation failed. Sync can be retried.";

class ServerDeadline : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto const state = m_driver.state();
        ASSERT_NE(state, nullptr);
        state->imap_limits.header_batch = std::chrono::milliseconds { 1500 };
        state->imap_limits.body = std::chrono::milliseconds { 1500 };
    }

    // Connects the account to the scripted server as a user of `scenario`.
    void connect_as(std::string const& scenario)
    {
        static std::atomic<int> made { 0 };
        mail::AccountConfig account;
        account.id = m_account_id;
        account.email = "drip@example.test";
        account.imap_host = required_env("TAVRIN_TEST_SCRIPTED_IMAP_HOST");
        account.imap_port
            = static_cast<std::uint16_t>(std::stoul("0" + required_env("TAVRIN_TEST_SCRIPTED_IMAP_PORT")));
        account.smtp_host = "127.0.0.1";
        account.username = scenario + "+" + test_names::process_tag() + "-" + std::to_string(made.fetch_add(1));
        auto const connected
            = m_driver.call("connect", args({ { "config", account_json(account) }, { "password", "any" } }));
        ASSERT_TRUE(connected.resolved) << connected.text;
    }

    mail::SyncCheckpoint stored_checkpoint()
    {
        auto store = m_driver.state()->store.lock();
        EXPECT_TRUE(store.has_value());
        if (!store) {
            return {};
        }
        auto const checkpoint = storage::load_checkpoint(**store, m_account_id, mail::FolderName { "INBOX" });
        EXPECT_TRUE(checkpoint.has_value());
        return checkpoint.value_or(mail::SyncCheckpoint {});
    }

    mail::AccountId const m_account_id { "acct-drip-" + test_names::process_tag() };
    TempFolder m_profile;
    CommandDriver m_driver { m_profile.path() };
};

TEST_F(ServerDeadline, DrippingSync_FailsKeepsTheCheckpointAndFreesTheFlag)
{
    connect_as("normal");
    auto const first = m_driver.call("sync");
    ASSERT_TRUE(first.resolved) << first.text;
    auto const checkpoint = stored_checkpoint();
    ASSERT_NE(checkpoint, mail::SyncCheckpoint {});

    connect_as("drip-select");
    auto const progress = m_driver.call("sync_progress", args({ { "account", m_account_id } })).text;
    auto const dripped = m_driver.call("sync");
    EXPECT_FALSE(dripped.resolved);
    EXPECT_EQ(dripped.text, k_operation_failed);
    EXPECT_FALSE(m_driver.state()->syncing.load());
    EXPECT_EQ(stored_checkpoint(), checkpoint);
    EXPECT_EQ(m_driver.call("sync_progress", args({ { "account", m_account_id } })).text, progress);

    // The next sync runs: the server now answers, and the window is the one
    // after the kept checkpoint.
    connect_as("normal");
    auto const next = m_driver.call("sync");
    ASSERT_TRUE(next.resolved) << next.text;
    EXPECT_EQ(json::parse(next.text).at("kind"), "History");
}

TEST_F(ServerDeadline, DrippingBody_FailsWithTheProviderText)
{
    connect_as("drip-body");
    auto const synced = m_driver.call("sync");
    ASSERT_TRUE(synced.resolved) << synced.text;
    auto const page
        = json::parse(m_driver.call("headers", args({ { "account", m_account_id }, { "before", 4294967295U } })).text);
    ASSERT_FALSE(page.empty());
    auto const body = m_driver.call("body", args({ { "header", page.front() } }));
    EXPECT_FALSE(body.resolved);
    EXPECT_EQ(body.text, k_operation_failed);
}

} // namespace
} // namespace tavrin::core::testing
