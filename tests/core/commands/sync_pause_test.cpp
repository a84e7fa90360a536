// Pausing: a pause raised while the sync worker waits for the server drops
// the batch, one raised before the worker starts stops it before it logs in,
// a second concurrent sync is refused, and a body prefetch stops after the
// body in flight. A relay in front of Dovecot holds the server's bytes so
// the test knows where the worker waits.

#include "command_driver.h"
#include "gated_proxy.h"
#include "mail_json.h"
#include "support/mailbox.h"
#include "support/test_env.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace tavrin::core::testing {
namespace {

using nlohmann::json;

class SyncPause : public ::testing::Test {
protected:
    void connect_through_proxy()
    {
        auto const connected = m_driver.call(
            "connect", args({ { "config", account_json(m_account) }, { "password", m_mailbox.password() } }));
        ASSERT_TRUE(connected.resolved) << connected.text;
    }
    std::string progress()
    {
        return m_driver.call("sync_progress", args({ { "account", m_account.id } })).text;
    }
    // Holds the server's next byte: the next session waits at its start.
    void hold_next_session()
    {
        m_proxy.hold_after(m_proxy.server_bytes());
    }

    TestMailbox m_mailbox { "pause" };
    GatedProxy m_proxy { TestMailbox::port_of("TAVRIN_TEST_IMAP_PORT") };
    mail::AccountConfig m_account = m_mailbox.account(TestMailbox::Submission::None, m_proxy.port());
    TempFolder m_profile;
    CommandDriver m_driver { m_profile.path() };
};

TEST_F(SyncPause, WhileWorkerWaitsForServer_DropsTheBatchAndKeepsTheCheckpoint)
{
    m_mailbox.bulk(150);
    connect_through_proxy();
    auto const before = progress();

    hold_next_session();
    auto paused = m_driver.start("sync");
    ASSERT_TRUE(m_proxy.wait_until_held());
    EXPECT_EQ(m_driver.call("pause_sync").text, "null");
    // A second sync while the first waits is refused at once and leaves the
    // pause raised.
    EXPECT_EQ(m_driver.call("sync").text, "A sync batch is already running.");
    auto const state = m_driver.state();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->pause->load());
    m_proxy.release();
    auto const answer = paused->wait(std::chrono::seconds { 60 });
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->resolved);
    EXPECT_EQ(answer->text, "Sync paused. The checkpoint was preserved.");
    EXPECT_EQ(progress(), before);
    EXPECT_EQ(m_driver.call("headers", args({ { "account", m_account.id }, { "before", 4294967295U } })).text, "[]");

    // The next sync clears the flag and fetches the same window.
    auto const resumed = json::parse(m_driver.call("sync").text);
    EXPECT_EQ(resumed.at("kind"), "Reset");
    EXPECT_EQ(resumed.at("fetched"), 100);
}

TEST_F(SyncPause, BeforeWorkerStarts_StopsWithoutLoggingIn)
{
    m_mailbox.bulk(20);
    connect_through_proxy();
    auto state = m_driver.state();
    ASSERT_NE(state, nullptr);
    auto const before = progress();
    auto const bytes_before = m_proxy.server_bytes();

    // Raise the flag, then hold the account mutex: the sync clears the flag
    // and waits for the mutex, which tells the test it is past that point.
    ASSERT_EQ(m_driver.call("pause_sync").text, "null");
    std::shared_ptr<AnswerBox> stopped;
    {
        auto account = state->account.lock();
        ASSERT_TRUE(account.has_value());
        stopped = m_driver.start("sync");
        // Generous: on a loaded machine the command may take a while to start.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds { 30 };
        while (state->pause->load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds { 1 });
        }
        ASSERT_FALSE(state->pause->load());
        EXPECT_EQ(m_driver.call("pause_sync").text, "null");
    }
    auto const answer = stopped->wait(std::chrono::seconds { 30 });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "Sync paused.");
    EXPECT_EQ(m_proxy.server_bytes(), bytes_before);
    EXPECT_EQ(progress(), before);

    // No sync clears the pause, so a prefetch run fetches nothing meanwhile.
    EXPECT_EQ(m_driver.call("cache_recent").text, "0");
    auto const resumed = json::parse(m_driver.call("sync").text);
    EXPECT_EQ(resumed.at("fetched"), 20);
}

TEST_F(SyncPause, DuringPrefetch_TheBodyInFlightCompletesAndTheRunStops)
{
    constexpr std::size_t k_body_size = 200000;
    m_mailbox.bulk(5, "--size " + std::to_string(k_body_size));
    connect_through_proxy();
    auto const full_offline = json { { "mode", "FullOffline" }, { "days", 60 }, { "quota", 262144000 } };
    ASSERT_TRUE(
        m_driver.call("set_cache_policy", args({ { "account", m_account.id }, { "policy", full_offline } })).resolved);
    ASSERT_EQ(json::parse(m_driver.call("sync").text).at("fetched"), 5);

    // Hold the server in the middle of the second body.
    m_proxy.hold_after(m_proxy.server_bytes() + k_body_size + k_body_size / 2);
    auto run = m_driver.start("cache_recent");
    ASSERT_TRUE(m_proxy.wait_until_held());
    EXPECT_EQ(m_driver.call("pause_sync").text, "null");
    m_proxy.release();
    auto const answer = run->wait(std::chrono::seconds { 60 });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "2");
    EXPECT_EQ(json::parse(progress()).at("bodies"), 2);
}

} // namespace
} // namespace tavrin::core::testing
