// A failure the core answers with a fixed text leaves its cause in the log:
// the command, where it failed, the kind and the engine's or library's code
// and message. The page text stays what it was, a refusal by a command's own
// rules logs nothing, and no entry carries the password of the call.

#include "core/commands/command_support.h"
#include "core_fixture.h"
#include "keyring_fixture.h"
#include "log_capture.h"
#include "mail_json.h"
#include "storage/store.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <vector>

namespace tavrin::core::testing {
namespace {

constexpr char const* k_password = "never-in-the-log-7f3a";

mail::Header header_of(std::string account)
{
    mail::Header header;
    header.account = mail::AccountId { std::move(account) };
    header.folder = mail::FolderName { "INBOX" };
    header.uid_validity = mail::UidValidity { 7 };
    header.uid = mail::Uid { 42 };
    return header;
}

host::CommandResult failing_body(AppState&, host::Arguments const&)
{
    throw std::system_error(std::make_error_code(std::errc::io_error));
}

struct CauseCase {
    char const* name;
    std::string command;
    std::function<Answer()> run;
    std::string text;
    // Empty: nothing is logged for the call.
    std::string source;
    std::string kind;
    std::string code;
    // A part of the detail; empty: not checked.
    std::string detail_part;
};

// Each case calls a command of its own, so its entries are told apart by
// the command's name.
class FailureCauses : public CoreFixture {
protected:
    void run_cases(std::vector<CauseCase> const& cases)
    {
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto const answer = c.run();
            EXPECT_FALSE(answer.resolved);
            EXPECT_EQ(answer.text, c.text);
            auto const logged = m_log.find("tavrin-host", "TAVRIN_COMMAND", c.command);
            if (c.source.empty()) {
                EXPECT_TRUE(logged.empty()) << logged.front().field("MESSAGE");
                continue;
            }
            ASSERT_EQ(logged.size(), 1U);
            EXPECT_EQ(logged[0].field("TAVRIN_SOURCE"), c.source);
            EXPECT_EQ(logged[0].field("TAVRIN_KIND"), c.kind);
            EXPECT_EQ(logged[0].field("TAVRIN_CODE"), c.code);
            EXPECT_NE(logged[0].field("TAVRIN_DETAIL").find(c.detail_part), std::string::npos)
                << logged[0].field("MESSAGE");
            // The plain line on standard error says the same.
            EXPECT_NE(logged[0].field("MESSAGE").find("command=" + c.command), std::string::npos);
        }
    }

    std::function<Answer()> calling(std::string command, std::string arguments)
    {
        return [this, command = std::move(command), arguments = std::move(arguments)] {
            return call(command, arguments);
        };
    }

    LogCapture m_log;
};

TEST_F(FailureCauses, EachKindOfFailure_LogsItsCauseBesideTheUnchangedText)
{
    auto account = sample_account("causes");
    account.imap_port = 1; // nothing listens there
    set_account(account);
    auto const other = args({ { "header", header_json(header_of("someone-else")) } });
    auto const unknown = args({ { "header", header_json(header_of("causes")) } });
    auto const policy = args({ { "account", "causes" } });

    run_cases({
        { "a command's own refusal logs nothing", "conversation", calling("conversation", other),
            "Message belongs to another account.", "", "", "", "" },
        { "the provider's failure and its kind", "connect",
            calling("connect", args({ { "config", account_json(account) }, { "password", k_password } })),
            "Connection failed. Check hostname, port and network.", "provider", "ConnectionFailed", "0", "" },
        { "a missing row", "body", calling("body", unknown), k_storage_text, "storage", "NoRow", "0", "" },
        { "the engine's code and message", "cache_policy",
            [&] {
                {
                    auto store = m_state->store.lock();
                    EXPECT_TRUE(store.has_value());
                    if (store) {
                        EXPECT_TRUE((*store)->execute_batch("DROP TABLE cache_policy").has_value());
                    }
                }
                return call("cache_policy", policy);
            },
            k_storage_text, "storage", "Database", "1", "no such table: cache_policy" },
        { "an exception out of a command body", "failing",
            [&] {
                auto [failing, box] = make_call("failing");
                run_sync_command<&failing_body>(failing, host::CommandEnv { &m_states, m_runtime.get() });
                return box->wait().value_or(Answer {});
            },
            k_storage_text, "exception", "system_error", std::to_string(EIO), "Input/output error" },
        { "a state mutex marked by an earlier failure", "headers",
            [&] {
                mark_failed(m_state->store);
                return call("headers", args({ { "account", "causes" }, { "before", 4294967295U } }));
            },
            k_storage_text, "state lock", "marked by an earlier failure", "0", "" },
    });

    // The provider said why the connection failed, in its own domain.
    auto const refused = m_log.find("tavrin-provider", "TAVRIN_STEP", "connect");
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.back().field("TAVRIN_CODE"), std::to_string(ECONNREFUSED));
    for (auto const& entry : m_log.all()) {
        EXPECT_EQ(entry.field("MESSAGE").find(k_password), std::string::npos) << entry.field("MESSAGE");
    }
}

TEST_F(FailureCauses, MissingPassword_LogsTheCredentialStoresKind)
{
    require_test_keyring();
    auto account = sample_account(unique_user("cause-no-password"));
    account.imap_port = 1;
    set_account(account);
    run_cases({
        { "sync stops at the credential store", "sync", calling("sync", "{}"), k_storage_text, "credential store",
            "NoSuchEntry", "0", "no such entry" },
    });
}

} // namespace
} // namespace tavrin::core::testing
