// The failure tables of the reading, storage, sync and delivery commands
// that need no mail server: no current account, a message of another
// account, a password that is not in the credential store, and a state
// mutex marked by an earlier failure. Each case goes through the dispatcher.

#include "core/desktop/credential_store.h"
#include "core_fixture.h"
#include "keyring_fixture.h"
#include "mail_json.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavrin::core::testing {
namespace {

using nlohmann::json;

// Builds a header for the given account at INBOX, validity 7, uid 42; no row is stored for it, so
// store lookups of it find nothing.
mail::Header some_header(std::string account)
{
    mail::Header header;
    header.account = mail::AccountId { std::move(account) };
    header.folder = mail::FolderName { "INBOX" };
    header.uid_validity = mail::UidValidity { 7 };
    header.uid = mail::Uid { 42 };
    header.subject = "Hello";
    return header;
}

// Answer of search_mail when the query has more than 16 words or more than 256 characters.
constexpr char const* k_search_refusal
    = "Search is limited to 16 words and 256 characters. Shorten the search and try again.";

// `count` words of the query, apart.
std::string words(int count)
{
    // words(3) gives "w w w ", 2 × count characters, so 17 words make 34 characters and are
    // refused for their count alone.
    std::string query;
    for (int word = 0; word < count; ++word) {
        query += "w ";
    }
    return query;
}

// One named dispatcher call and its expected answer; the name labels failures through
// SCOPED_TRACE.
struct Case {
    char const* name;
    std::string command;
    std::string arguments;
    bool resolved;
    std::string answer;
};

class MailCommandFailures : public CoreFixture {
protected:
    // EXPECT rather than ASSERT, so every case runs and reports even after one fails.
    void run_cases(std::vector<Case> const& cases)
    {
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto const answer = call(c.command, c.arguments);
            EXPECT_EQ(answer.resolved, c.resolved);
            EXPECT_EQ(answer.text, c.answer);
        }
    }

    // An account whose password was never stored: every operation that logs
    // in must stop at the credential store.
    mail::AccountConfig account_without_password()
    {
        auto account = sample_account(unique_user("no-password"));
        account.imap_port = 1; // nothing listens: a login attempt would fail differently
        return account;
    }

    // A header of an account that is never made current here, for the commands that check a
    // header's account.
    std::string const m_other = args({ { "header", header_json(some_header("someone-else")) } });
    // A well-formed outgoing message, so send and queue_message fail on account, store or password
    // rather than on the message.
    std::string const m_outgoing = args({ { "outgoing", outgoing_json({ "bob@example.test", "s", "b" }) } });
};

// Commands that need the current account answer their own connect text, while commands that name
// their account in the arguments work against an empty store.
TEST_F(MailCommandFailures, WithoutCurrentAccount_AnswersEachCommandsOwnText)
{
    // Sets the pause first, so the check at the end shows the refused sync cleared it.
    ASSERT_EQ(call("pause_sync").text, "null");
    run_cases({
        { "conversation needs the account", "conversation", m_other, false, "Connect an account first." },
        { "sync needs the account", "sync", "{}", false, "Connect an account first." },
        { "prefetch names the test account", "cache_recent", "{}", false, "Connect a test account first." },
        { "send refuses before the hold", "send", m_outgoing, false, "Connect an account first." },
        { "body of an unknown message is a missing row", "body", m_other, false, k_storage_text },
        { "headers answer any id", "headers", args({ { "account", "nobody" }, { "before", 4294967295U } }), true,
            "[]" },
        { "search answers any id", "search_mail", args({ { "account", "nobody" }, { "query", "x" } }), true, "[]" },
        { "search of sixteen words", "search_mail", args({ { "account", "nobody" }, { "query", words(16) } }), true,
            "[]" },
        { "search of seventeen words is refused", "search_mail",
            args({ { "account", "nobody" }, { "query", words(17) } }), false, k_search_refusal },
        { "search of 257 characters is refused", "search_mail",
            args({ { "account", "nobody" }, { "query", std::string(257, 'x') } }), false, k_search_refusal },
        { "progress of a never-synced id", "sync_progress", args({ { "account", "nobody" } }), true,
            R"({"metadata":0,"bodies":0,"server_count":0,"history_complete":false,"last_sync":0})" },
        { "usage of an id without bodies", "cache_usage", args({ { "account", "nobody" } }), true,
            R"({"bytes":0,"protected_bytes":0,"quota":262144000,"over_quota":false})" },
        { "policy below its bounds is refused", "set_cache_policy",
            args({ { "account", "nobody" },
                { "policy", { { "mode", "Smart" }, { "days", 29 }, { "quota", 262144000 } } } }),
            false, k_storage_text },
        { "the refused policy left the default", "cache_policy", args({ { "account", "nobody" } }), true,
            R"({"mode":"Smart","days":60,"quota":262144000})" },
    });
    // The refused sync had already cleared the pause and released its
    // busy flag.
    EXPECT_FALSE(m_state->pause->load());
    // A sync refused for lack of an account leaves the busy flag clear, so later syncs are not
    // turned away as already running.
    EXPECT_FALSE(m_state->syncing.load());
}

// The refusal comes from comparing accounts, before any store access.
TEST_F(MailCommandFailures, HeaderOfAnotherAccount_IsRefusedBeforeTheStore)
{
    set_account(sample_account("current"));
    mark_failed(m_state->store);
    // The account check comes first, so the marked store is never reached.
    EXPECT_EQ(call("conversation", m_other).text, "Message belongs to another account.");
}

// sync, cache_recent and a body fetch all need a login, so each stops at the missing password with
// the storage text.
TEST_F(MailCommandFailures, PasswordMissing_StopsEveryLoginWithTheStorageText)
{
    require_test_keyring();
    auto const account = account_without_password();
    set_account(account);
    // One header is stored without its body, so fetching that body would need the server.
    auto const uncached = seed_inbox(account.id, 1);
    ASSERT_EQ(uncached.size(), 1U);
    // Sync progress is taken before and after; an unchanged answer shows no batch or body was
    // written.
    auto const progress = [&] {
        return call("sync_progress", args({ { "account", account.id } })).text;
    };
    auto const before = progress();
    run_cases({
        { "sync", "sync", "{}", false, k_storage_text },
        { "cache_recent", "cache_recent", "{}", false, k_storage_text },
        { "body of an uncached message", "body", args({ { "header", header_json(uncached[0]) } }), false,
            k_storage_text },
    });
    // Nothing was fetched or stored: no batch, no body.
    EXPECT_EQ(progress(), before);
}

// The password is read while the connection is set up; the answers stay
// those of a password read first: an unreadable password wins over a
// failed connection and over an account the session refuses, and a
// readable one lets the connection's own failure through.
TEST_F(MailCommandFailures, PasswordReadBesideTheConnection_KeepsThePrecedenceOfTheTexts)
{
    require_test_keyring();
    auto unreachable = account_without_password();
    auto refused_host = account_without_password();
    // A host with a slash, which the session refuses before any connection is tried.
    refused_host.imap_host = "bad/host";
    auto readable = account_without_password();
    // Only this account gets a password, so the other two rows still have none.
    ASSERT_TRUE(save_account_password(readable.id.value(), base::SecretString { std::string { "pw" } }));
    struct Row {
        char const* name;
        mail::AccountConfig account;
        std::string answer;
    };
    std::vector<Row> const rows {
        { "no password, nothing listening", unreachable, k_storage_text },
        { "no password, host refused before connecting", refused_host, k_storage_text },
        { "password, nothing listening", readable, "Connection failed. Check hostname, port and network." },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        set_account(row.account);
        // sync and cache_recent must give the same answer for each row.
        for (char const* command : { "sync", "cache_recent" }) {
            auto const answer = call(command);
            EXPECT_FALSE(answer.resolved) << command;
            EXPECT_EQ(answer.text, row.answer) << command;
        }
    }
}

// With the store mutex marked, every command touching the store answers the storage text; the
// repeated sync shows the busy flag is released after that failure too.
TEST_F(MailCommandFailures, MarkedStoreMutex_AnswersTheStorageTextFromThenOn)
{
    set_account(sample_account("marked-store"));
    mark_failed(m_state->store);
    auto const mine = args({ { "header", header_json(some_header("marked-store")) } });
    auto const account = args({ { "account", "marked-store" } });
    run_cases({
        { "headers", "headers", args({ { "account", "marked-store" }, { "before", 4294967295U } }), false,
            k_storage_text },
        { "search_mail", "search_mail", args({ { "account", "marked-store" }, { "query", "x" } }), false,
            k_storage_text },
        { "conversation", "conversation", mine, false, k_storage_text },
        { "body", "body", mine, false, k_storage_text },
        { "cache_policy", "cache_policy", account, false, k_storage_text },
        { "set_cache_policy", "set_cache_policy",
            args({ { "account", "marked-store" },
                { "policy", { { "mode", "Smart" }, { "days", 60 }, { "quota", 262144000 } } } }),
            false, k_storage_text },
        { "cache_usage", "cache_usage", account, false, k_storage_text },
        { "cache_recent", "cache_recent", "{}", false, k_storage_text },
        { "sync", "sync", "{}", false, k_storage_text },
        { "sync again: the busy flag was released", "sync", "{}", false, k_storage_text },
        { "sync_progress", "sync_progress", account, false, k_storage_text },
        { "send", "send", m_outgoing, false, k_storage_text },
    });
}

// A marked account mutex fails the commands that read the current account, while headers, which
// names its account, only needs the store.
TEST_F(MailCommandFailures, MarkedAccountMutex_AnswersTheStorageText)
{
    mark_failed(m_state->account);
    run_cases({
        { "conversation", "conversation", m_other, false, k_storage_text },
        { "sync", "sync", "{}", false, k_storage_text },
        { "cache_recent", "cache_recent", "{}", false, k_storage_text },
        { "send", "send", m_outgoing, false, k_storage_text },
        { "the store alone still serves commands that name their account", "headers",
            args({ { "account", "anyone" }, { "before", 4294967295U } }), true, "[]" },
    });
}

// The delivery checks its account and password only after the hold.
TEST_F(MailCommandFailures, DeliveryWithoutAccount_AnswersOnlyAfterTheHold)
{
    // The answer comes only after at least ten seconds, so the hold runs before the account check.
    auto const started = std::chrono::steady_clock::now();
    auto const answer = call("submit_queued", args({ { "id", 1 } }));
    EXPECT_EQ(answer.text, "Connect an account first.");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds { 10 });
}

// queue_message needs no password, so the entry exists; submit_queued then fails at the credential
// store and leaves it queued.
TEST_F(MailCommandFailures, DeliveryWithoutPassword_LeavesTheEntryQueued)
{
    require_test_keyring();
    set_account(account_without_password());
    auto const queued = call("queue_message", m_outgoing);
    ASSERT_TRUE(queued.resolved) << queued.text;
    EXPECT_EQ(call("submit_queued", args({ { "id", json::parse(queued.text) } })).text, k_storage_text);
    // The largest 64-bit value as `before`, so the page holds every entry.
    auto const outbox = json::parse(call("outbox", args({ { "before", 9223372036854775807LL } })).text);
    ASSERT_EQ(outbox.size(), 1U);
    EXPECT_EQ(outbox[0].at("state"), "queued");
}

} // namespace
} // namespace tavrin::core::testing
