// Faults a real server does not produce on request, from the scripted server
// (tests/servers/scripted-imap). The LOGIN user name picks the fault.

#include "mail_server_fixture.h"
#include "provider/body_fetch.h"
#include "provider/header_fetch.h"
#include "provider/imap_session.h"
#include "support/file_contents.h"
#include "support/process_tag.h"
#include "support/typed_values.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tavrin::provider {
namespace {

using testing::required_env;

// A user of this scenario that no other test uses.
std::string scenario_user(std::string const& scenario)
{
    // The counter is shared by every call in the process, so a repeated scenario still gets a
    // distinct user. Being atomic, it also gives concurrent callers distinct numbers.
    static std::atomic<unsigned> counter { 0 };
    // Forms the scenario, "+", the process tag, "-" and the count, as in "select-no+" followed by
    // tag and count. The tag keeps processes apart and the count keeps calls apart, so each user
    // gets its own log file on the server.
    return scenario + "+" + test_names::process_tag() + "-" + std::to_string(counter++);
}

// The port comes from the named environment variable: the ordinary scripted listener, unless a
// test names another such as the BYE, hang-up or silent one.
mail::AccountConfig scripted_account(
    std::string const& user, char const* port_variable = "TAVRIN_TEST_SCRIPTED_IMAP_PORT")
{
    mail::AccountConfig account;
    account.id = mail::AccountId { "scripted" };
    account.imap_host = required_env("TAVRIN_TEST_SCRIPTED_IMAP_HOST");
    // std::stoul throws on text that is not a number.
    account.imap_port = static_cast<std::uint16_t>(std::stoul(required_env(port_variable)));
    account.smtp_host = "localhost";
    account.username = user;
    return account;
}

ImapSession scripted_session(std::string const& scenario)
{
    // Any password is used here, since the scenario is carried by the user name.
    auto session = connect_imap(scripted_account(scenario_user(scenario)), base::SecretString { "any" });
    if (!session) {
        // Throws instead of returning a failure, so callers get a ready session by value.
        // GoogleTest reports the exception as a test failure.
        throw std::runtime_error("scripted server refused " + scenario);
    }
    return std::move(*session);
}

// What the server received from this user, one line per command.
std::string wire_log(std::string const& user)
{
    // Read from the server's log directory under the user's name; scenario_user keeps each name
    // unique.
    return test_files::read_file(required_env("TAVRIN_TEST_SCRIPTED_IMAP_LOG_DIR") + "/" + user + ".log");
}

// The server's log of this user once it has logged that the client hung up
// (it stops waiting after five seconds).
std::string log_once_hung_up(std::string const& user)
{
    // Up to 30 s: on a loaded machine the server may notice the hang-up late.
    std::string log;
    // Sleeps 50 ms, then rereads the log, and stops at the first read that contains "hung up". If
    // that text never appears, the last read is returned and the caller's substring check fails.
    for (int i = 0; i < 600 && log.find("hung up") == std::string::npos; ++i) {
        ::usleep(50'000);
        log = wire_log(user);
    }
    return log;
}

// Reduces a result to its error, or std::nullopt on success. An expected error compared with it
// therefore fails both when the call succeeds and when it fails with another code.
template<typename T> std::optional<ProviderError> error_of(ProviderResult<T> const& result)
{
    if (result) {
        return std::nullopt;
    }
    return result.error();
}

struct BatchFault {
    char const* scenario;
    ProviderError expected;
};

TEST(ScriptedServer, BatchFaultsMapToTheirCodes)
{
    // Each row logs in as a fresh user of its scenario. Only fetch-no-header is expected as
    // InvalidInput; the rest are OperationFailed.
    std::vector<BatchFault> const rows {
        { "select-no", ProviderError::OperationFailed },
        { "select-no-uidnext", ProviderError::OperationFailed },
        { "select-validity-zero", ProviderError::OperationFailed },
        { "search-outside", ProviderError::OperationFailed },
        { "search-bad", ProviderError::OperationFailed },
        { "fetch-twice", ProviderError::OperationFailed },
        { "fetch-no-uid", ProviderError::OperationFailed },
        { "fetch-no-header", ProviderError::InvalidInput },
        { "select-bye", ProviderError::OperationFailed },
        { "fetch-deep-structure", ProviderError::OperationFailed },
        { "fetch-cut-literal", ProviderError::OperationFailed },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.scenario);
        ImapSession session = scripted_session(row.scenario);
        auto batch = fetch_sync_batch(
            session, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::SyncCheckpoint {}, 100);
        ASSERT_FALSE(batch.has_value());
        EXPECT_EQ(batch.error(), row.expected);
    }
}

TEST(ScriptedServer, WellBehavedBatchPasses)
{
    ImapSession session = scripted_session("normal");
    auto batch = fetch_sync_batch(
        session, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::SyncCheckpoint {}, 100);
    // On failure, the error code is printed as a number.
    ASSERT_TRUE(batch.has_value()) << static_cast<int>(batch.error());
    ASSERT_EQ(batch->headers.size(), 2u);
    EXPECT_EQ(batch->headers[0].uid, mail::Uid { 905 });
    EXPECT_FALSE(batch->headers[0].unread);
    EXPECT_TRUE(batch->headers[1].unread);
    EXPECT_EQ(batch->mailbox, mail::testing::status_of(7, 1001, 2));
}

TEST(ScriptedServer, ItemsWithoutSizeHaveSizeZero)
{
    ImapSession session = scripted_session("fetch-no-size");
    auto batch = fetch_sync_batch(
        session, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::SyncCheckpoint {}, 100);
    ASSERT_TRUE(batch.has_value()) << static_cast<int>(batch.error());
    ASSERT_EQ(batch->headers.size(), 2u);
    // Both items lack a size and get 0, while the rest of each item, such as the subject, is still
    // read.
    EXPECT_EQ(batch->headers[0].size, 0u);
    EXPECT_EQ(batch->headers[1].size, 0u);
    EXPECT_EQ(batch->headers[0].subject, "first");
}

TEST(ScriptedServer, FetchHeadersTellsAbsentUidnextFromZero)
{
    // The two scenarios are told apart: a mailbox with no UIDNEXT is refused, while UIDNEXT 0
    // gives an empty result carrying validity 7 and next UID 0.
    ImapSession absent = scripted_session("select-no-uidnext");
    auto refused = fetch_headers(absent, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::Uid { 0 }, 10);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), ProviderError::OperationFailed);

    ImapSession zero = scripted_session("uidnext-zero");
    auto empty = fetch_headers(zero, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::Uid { 0 }, 10);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, (FetchedHeaders { {}, mail::UidValidity { 7 }, mail::Uid { 0 } }));
}

TEST(ScriptedServer, FolderListKeepsServerOrderAndSpelling)
{
    struct ListCase {
        char const* scenario;
        std::optional<std::vector<std::string>> expected;
    };
    // Names come back in the server's order, not sorted, and spelled as sent, including case, a
    // quote and a backslash. An empty list is a success, while a refused LIST is OperationFailed.
    std::vector<ListCase> const rows {
        { "normal", std::vector<std::string> { "Zeta", "INBOX", "A b" } },
        { "list-empty", std::vector<std::string> {} },
        { "list-spelling", std::vector<std::string> { "inbox", R"(Q"uo\t)", "Flat" } },
        { "list-no", std::nullopt },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.scenario);
        ImapSession session = scripted_session(row.scenario);
        auto folders = list_folders(session);
        if (row.expected) {
            ASSERT_TRUE(folders.has_value());
            EXPECT_EQ(mail::testing::names_of(*folders), *row.expected);
        } else {
            ASSERT_FALSE(folders.has_value());
            EXPECT_EQ(folders.error(), ProviderError::OperationFailed);
        }
    }
}

TEST(ScriptedServer, BodyFaultsAreInvalidInput)
{
    // A body answer missing its size or its text is InvalidInput. The normal scenario then shows
    // the same call returning the body.
    for (char const* scenario : { "body-no-size", "body-no-text" }) {
        SCOPED_TRACE(scenario);
        ImapSession session = scripted_session(scenario);
        auto body = fetch_body_by_uid(
            session, mail::FolderName { "INBOX" }, mail::Uid { 905 }, ValidityCheck::Require, mail::UidValidity { 7 });
        ASSERT_FALSE(body.has_value());
        EXPECT_EQ(body.error(), ProviderError::InvalidInput);
    }
    ImapSession session = scripted_session("normal");
    EXPECT_EQ(fetch_body_by_uid(session, mail::FolderName { "INBOX" }, mail::Uid { 905 }, ValidityCheck::Require,
                  mail::UidValidity { 7 }),
        "scripted body\r\n");
}

// The server promised a small message and then sends far more: the client
// stops reading instead of holding it all.
TEST(ScriptedServer, MessageTextBeyondTheLimitIsNotRead)
{
    ImapSession session = scripted_session("body-understated");
    auto body = fetch_body_by_uid(
        session, mail::FolderName { "INBOX" }, mail::Uid { 905 }, ValidityCheck::Require, mail::UidValidity { 7 });
    ASSERT_FALSE(body.has_value());
    // Exceeding the size limit is OperationFailed, unlike the malformed answers above.
    EXPECT_EQ(body.error(), ProviderError::OperationFailed);
}

TEST(ScriptedServer, EndlessAnswerLineIsDroppedLongBeforeItsEnd)
{
    std::string const user = scenario_user("select-endless");
    {
        // The session is destroyed at the end of this block, so the connection closes before the
        // log is polled.
        auto session = connect_imap(scripted_account(user), base::SecretString { "any" });
        ASSERT_TRUE(session.has_value());
        auto batch = fetch_sync_batch(
            *session, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::SyncCheckpoint {}, 100);
        ASSERT_FALSE(batch.has_value());
        EXPECT_EQ(batch.error(), ProviderError::OperationFailed);
    }
    EXPECT_THAT(log_once_hung_up(user), ::testing::HasSubstr("client hung up"));
}

// A server that sends one byte just inside every read limit: each operation
// ends at its own deadline with OperationFailed and drops the connection.
TEST(ScriptedServer, DrippingAnswerEndsAtTheOperationDeadline)
{
    using std::chrono::milliseconds;
    struct DripCase {
        char const* scenario;
        ImapTimeLimits limits;
        std::function<std::optional<ProviderError>(ImapSession&)> operation;
    };
    // Starts from default limits and cuts one field, chosen by pointer to member, to 1.5 s unless
    // another value is given.
    auto short_limits = [](auto field, milliseconds limit = milliseconds { 1500 }) {
        ImapTimeLimits limits;
        limits.*field = limit;
        return limits;
    };
    std::vector<DripCase> const rows {
        // The login limit holds the TLS handshake too, which alone can take
        // more than a second and a half on a loaded machine.
        { "drip-login", short_limits(&ImapTimeLimits::login, milliseconds { 5000 }), nullptr },
        { "drip-list", short_limits(&ImapTimeLimits::folder_list),
            [](ImapSession& session) {
                return error_of(list_folders(session));
            } },
        { "drip-select", short_limits(&ImapTimeLimits::header_batch),
            [](ImapSession& session) {
                return error_of(fetch_sync_batch(
                    session, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::SyncCheckpoint {}, 100));
            } },
        { "drip-body", short_limits(&ImapTimeLimits::body),
            [](ImapSession& session) {
                return error_of(fetch_body_by_uid(session, mail::FolderName { "INBOX" }, mail::Uid { 905 },
                    ValidityCheck::Require, mail::UidValidity { 7 }));
            } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.scenario);
        std::string const user = scenario_user(row.scenario);
        {
            auto session = connect_imap(scripted_account(user), base::SecretString { "any" }, row.limits);
            // A row without an operation drips during login, so connect_imap itself must fail.
            if (row.operation == nullptr) {
                ASSERT_FALSE(session.has_value());
                EXPECT_EQ(session.error(), ProviderError::OperationFailed);
            } else {
                ASSERT_TRUE(session.has_value());
                EXPECT_EQ(row.operation(*session), std::optional { ProviderError::OperationFailed });
            }
        }
        EXPECT_THAT(log_once_hung_up(user), ::testing::HasSubstr("client hung up after"));
    }
}

TEST(ScriptedServer, LoginIsQuotedAndNoLogoutIsSent)
{
    std::string const user = scenario_user("normal");
    {
        // The password holds a quote and a backslash. The log must show both escaped inside a
        // quoted string, with the user quoted too.
        auto session = connect_imap(scripted_account(user), base::SecretString { R"(pa"ss\word)" });
        ASSERT_TRUE(session.has_value());
        // A command after login, so the log holds the session's traffic from before it is closed.
        ASSERT_TRUE(list_folders(*session).has_value());
    }
    std::string const log = wire_log(user);
    EXPECT_THAT(log, ::testing::HasSubstr("LOGIN \"" + user + R"(" "pa\"ss\\word")"));
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("LOGOUT")));
}

TEST(ScriptedServer, LineBreakInPasswordSendsNoLogin)
{
    std::string const user = scenario_user("normal");
    // A CR LF in the password would split the LOGIN line. The client fails with
    // AuthenticationFailed, and the server logs no command for this user.
    auto session = connect_imap(scripted_account(user), base::SecretString { "pass\r\nword" });
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(), ProviderError::AuthenticationFailed);
    EXPECT_EQ(wire_log(user), "");
}

TEST(ScriptedServer, ByeGreetingIsTakenThenLoginFails)
{
    // This listener greets with BYE. The greeting is taken, and the failure comes at login as
    // AuthenticationFailed.
    auto session
        = connect_imap(scripted_account("anyone", "TAVRIN_TEST_SCRIPTED_IMAP_BYE_PORT"), base::SecretString { "x" });
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(), ProviderError::AuthenticationFailed);
}

TEST(ScriptedServer, ClosingBeforeTheGreetingIsOperationFailed)
{
    // This listener closes before greeting, which is OperationFailed rather than an authentication
    // or TLS failure.
    auto session
        = connect_imap(scripted_account("anyone", "TAVRIN_TEST_SCRIPTED_IMAP_HANGUP_PORT"), base::SecretString { "x" });
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(), ProviderError::OperationFailed);
}

// The one test that waits out the 15-second read limit: the server accepts
// the connection and never answers the handshake.
TEST(ScriptedServer, SilentServerFailsAfterTheReadLimit)
{
    // No handshake answer ever comes, so the failure is reported as TlsFailed.
    auto session
        = connect_imap(scripted_account("anyone", "TAVRIN_TEST_SCRIPTED_IMAP_SILENT_PORT"), base::SecretString { "x" });
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(), ProviderError::TlsFailed);
}

} // namespace
} // namespace tavrin::provider
