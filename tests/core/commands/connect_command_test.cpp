/*
 * Runs the connect command against the test Dovecot, with passwords in a private test keyring. A
 * success answers with a JSON folder array containing INBOX, stores the password under the account
 * id, saves the account and makes it current. Refusals write nothing and keep the previous
 * account. Marking the store or account mutex as failed shows the order of writes: the password
 * first, then the stored account, then the current account. Connecting the same id again replaces
 * its password entry, while a new id leaves the earlier id's entry.
 */
#include "base/json_write.h"
#include "core/commands/record_json.h"
#include "core/desktop/credential_store.h"
#include "core/failure_texts.h"
#include "core_fixture.h"
#include "keyring_fixture.h"
#include "storage/account_setting.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace tavrin::core {
namespace {

using testing::count_entries;

std::string env_or_empty(char const* name)
{
    // getenv gives null for an unset variable; mapping it to empty lets callers test with empty().
    char const* value = std::getenv(name);
    return value == nullptr ? std::string {} : std::string { value };
}

// connect against the test Dovecot, with the private keyring holding the
// passwords. Each test uses account ids of its own.
class ConnectCommand : public testing::CoreFixture {
protected:
    void SetUp() override
    {
        // An ASSERT failure here returns before CoreFixture::SetUp, so no core is started without
        // the server.
        testing::require_test_keyring();
        ASSERT_FALSE(env_or_empty("TAVRIN_TEST_IMAP_PORT").empty())
            << "the test Dovecot is not running: start the test services with tests/servers/start-all";
        CoreFixture::SetUp();
    }

    mail::AccountConfig server_account(std::string const& stem)
    {
        // stoi throws on a non-number; SetUp has already checked that the variable is set.
        auto const port = std::stoi(env_or_empty("TAVRIN_TEST_IMAP_PORT"));
        return { mail::AccountId { testing::unique_user(stem) }, "alice@localhost",
            env_or_empty("TAVRIN_TEST_IMAP_HOST"), static_cast<std::uint16_t>(port), "127.0.0.1", 587,
            env_or_empty("TAVRIN_TEST_IMAP_USER") };
    }

    testing::Answer connect(mail::AccountConfig const& account, std::string const& password)
    {
        // Builds {"config":…,"password":…}; append_json_string adds the password quoted and
        // escaped.
        std::string arguments = "{\"config\":" + core::account_to_json(account) + ",\"password\":";
        base::append_json_string(arguments, password);
        arguments += "}";
        return call("connect", arguments);
    }

    std::optional<mail::AccountConfig> stored_account()
    {
        // EXPECT, not ASSERT, because this returns a value. A failed lock or load turns into
        // nullopt, which then fails the caller's comparison.
        auto store = m_state->store.lock();
        EXPECT_TRUE(store.has_value());
        auto loaded = storage::load_account(**store);
        EXPECT_TRUE(loaded.has_value());
        return loaded.value_or(std::nullopt);
    }

    // Saves `account` and makes it current, as a connect before would have.
    void arrange_previous(mail::AccountConfig const& account)
    {
        {
            // The inner scope releases the store lock before set_account runs.
            auto store = m_state->store.lock();
            ASSERT_TRUE(store.has_value());
            ASSERT_TRUE(storage::save_account(**store, account).has_value());
        }
        set_account(account);
    }

    std::string const m_password = env_or_empty("TAVRIN_TEST_IMAP_PASSWORD");
};

TEST_F(ConnectCommand, SuccessStoresPasswordAccountAndCurrentAccount)
{
    auto const account = server_account("connect-ok");
    auto const answer = connect(account, m_password);
    ASSERT_TRUE(answer.resolved) << answer.text;
    // A successful answer is a JSON array.
    EXPECT_TRUE(answer.text.starts_with("[")) << answer.text;
    EXPECT_NE(answer.text.find("\"INBOX\""), std::string::npos) << answer.text;
    // The password must never appear in the answer text.
    EXPECT_EQ(answer.text.find(m_password), std::string::npos);

    auto const password = load_account_password(account.id.value());
    ASSERT_TRUE(password.has_value());
    EXPECT_EQ(password->view(), m_password);
    EXPECT_EQ(stored_account(), account);
    EXPECT_EQ(call("current_account").text, core::account_to_json(account));
}

TEST_F(ConnectCommand, ServerRefusalWritesNothingAndKeepsThePreviousAccount)
{
    auto const previous = testing::sample_account(testing::unique_user("previous"));
    arrange_previous(previous);

    struct Row {
        char const* what;
        mail::AccountConfig account;
        std::string password;
        std::string text;
    };
    auto blank_id = server_account("blank");
    // An empty id is refused as invalid configuration before anything is written.
    blank_id.id = mail::AccountId { "" };
    auto bad_host = server_account("bad-host");
    // A CR LF in the host name is refused as invalid configuration, not sent to a server.
    bad_host.imap_host = "127.0.0.1\r\n";
    Row const rows[] = {
        { "wrong password", server_account("wrong"), "not-" + m_password,
            "Authentication failed. Check account configuration." },
        { "blank id", blank_id, m_password, "Invalid message or account configuration." },
        { "host with a line break", bad_host, m_password, "Invalid message or account configuration." },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        auto const answer = connect(row.account, row.password);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.text, row.text);
        // No keyring entry may exist for a refused id.
        EXPECT_EQ(count_entries(k_account_password_service, row.account.id.value()), 0);
        EXPECT_EQ(stored_account(), previous);
        EXPECT_EQ(call("current_account").text, core::account_to_json(previous));
    }
}

TEST_F(ConnectCommand, MarkedStoreMutexLeavesOnlyThePasswordWritten)
{
    auto const previous = testing::sample_account(testing::unique_user("previous"));
    arrange_previous(previous);
    auto const account = server_account("store-marked");
    // With the store mutex failing, connect stops after saving the password and answers
    // k_storage_unavailable.
    mark_failed(m_state->store);
    auto const answer = connect(account, m_password);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, k_storage_unavailable);
    EXPECT_EQ(count_entries(k_account_password_service, account.id.value()), 1);
    EXPECT_EQ(call("current_account").text, core::account_to_json(previous));
}

TEST_F(ConnectCommand, MarkedAccountMutexLeavesPasswordAndStoredAccountWritten)
{
    auto const previous = testing::sample_account(testing::unique_user("previous"));
    arrange_previous(previous);
    auto const account = server_account("account-marked");
    mark_failed(m_state->account);
    auto const answer = connect(account, m_password);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, k_storage_unavailable);
    EXPECT_EQ(count_entries(k_account_password_service, account.id.value()), 1);
    EXPECT_EQ(stored_account(), account);
    // The account mutex is still failing, so current_account itself answers k_storage_unavailable
    // rather than showing the previous account.
    EXPECT_EQ(call("current_account").text, k_storage_unavailable);
}

TEST_F(ConnectCommand, SameIdAgainReplacesItsPasswordEntry)
{
    auto const account = server_account("again");
    arrange_previous(account);
    // An old password is seeded first, so a replacement can be told apart from an added entry.
    ASSERT_TRUE(save_account_password(account.id.value(), base::SecretString { "the old password" }).has_value());
    auto const answer = connect(account, m_password);
    ASSERT_TRUE(answer.resolved) << answer.text;
    // One entry, not two, shows the old entry was replaced.
    EXPECT_EQ(count_entries(k_account_password_service, account.id.value()), 1);
    auto const password = load_account_password(account.id.value());
    ASSERT_TRUE(password.has_value());
    EXPECT_EQ(password->view(), m_password);
}

TEST_F(ConnectCommand, ASecondIdKeepsTheFirstIdsEntry)
{
    auto const first = server_account("first");
    auto const second = server_account("second");
    ASSERT_TRUE(connect(first, m_password).resolved);
    ASSERT_TRUE(connect(second, m_password).resolved);
    EXPECT_EQ(count_entries(k_account_password_service, first.id.value()), 1);
    EXPECT_EQ(count_entries(k_account_password_service, second.id.value()), 1);
    // The first id's password survives the second connect, while only the second account is stored
    // and current.
    EXPECT_EQ(load_account_password(first.id.value())->view(), m_password);
    EXPECT_EQ(stored_account(), second);
    EXPECT_EQ(call("current_account").text, core::account_to_json(second));
}

} // namespace
} // namespace tavrin::core
