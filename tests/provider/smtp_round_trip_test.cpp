// Submission to the test Postfix, delivered into Dovecot and read back over
// IMAP: what the recipient gets is what was sent.
#include "mail_server_fixture.h"
#include "message_reader.h"
#include "provider/body_fetch.h"
#include "provider/imap_session.h"
#include "provider/smtp_submission.h"
#include "support/process_tag.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::provider {
namespace {

using testing::MessageReader;
using testing::required_env;

// A user of its own on the test servers, set up to submit through Postfix.
struct Submitter {
    std::string user = testing::fresh_user("submit");
    // The lambda reads user, which works because members are initialised in declaration order and
    // user is declared first.
    mail::AccountConfig account = [this] {
        auto config = testing::dovecot_account(user);
        // The display name carries a non-ASCII character, so the test also checks how the From
        // header is encoded.
        config.email = "Sender Ünicode <" + user + "@localhost>";
        config.smtp_host = required_env("TAVRIN_TEST_SMTP_HOST");
        config.smtp_port = static_cast<std::uint16_t>(std::stoul(required_env("TAVRIN_TEST_SMTP_PORT")));
        return config;
    }();
    base::SecretString password = testing::password_of(user);

    [[nodiscard]] std::string address() const
    {
        return user + "@localhost";
    }
};

std::string unique_message_id(char const* hint)
{
    static std::atomic<unsigned> counter { 0 };
    return "<" + std::string { hint } + "." + test_names::process_tag() + "." + std::to_string(counter++)
        + "@tavrin.test>";
}

// The delivered message with this Message-ID, waiting for delivery;
// nullopt when it never arrives.
std::optional<std::string> fetch_delivered(Submitter const& submitter, std::string const& message_id)
{
    auto const tool = std::filesystem::path { __FILE__ }.parent_path().parent_path() / "servers" / "imap-fetch";
    // Every argument is wrapped in single quotes for the shell that popen runs the command
    // through.
    std::string const command = "python3 '" + tool.string() + "' '" + required_env("TAVRIN_TEST_IMAP_HOST") + "' '"
        + required_env("TAVRIN_TEST_IMAP_PORT") + "' '" + submitter.user + "' '"
        + std::string { submitter.password.view() } + "' '" + message_id + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string raw;
    char buffer[4096];
    std::size_t got = 0;
    // Reads the tool's whole standard output until it closes.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        raw.append(buffer, got);
    }
    int const status = pclose(pipe);
    // The output counts only when the tool exited normally with status 0. A failed pclose, a
    // signal or a non-zero exit all give nullopt, which callers treat as not delivered.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return raw;
}

TEST(SmtpRoundTripTest, RecipientGetsMessageIdAddressesSubjectAndBodyExactly)
{
    Submitter const submitter;
    auto const message_id = unique_message_id("round-trip");
    mail::Outgoing const outgoing { "Empfänger Test <" + submitter.address() + ">", "Grüße aus Köln — Привет 🌍",
        "Hallo,\nдо встречи в кафе «Ромашка».\n— 🌍" };

    auto const submitted = submit_message(submitter.account, submitter.password, outgoing, message_id);
    ASSERT_TRUE(submitted.has_value()) << provider_error_text(submitted.error());

    auto const raw = fetch_delivered(submitter, message_id);
    ASSERT_TRUE(raw.has_value()) << "the message did not arrive in the INBOX of " << submitter.user;
    MessageReader const delivered { *raw };
    ASSERT_TRUE(delivered.valid());

    // raw_header keeps the space after the colon and the CRLF, so the expected value is "
    // <id>\r\n".
    EXPECT_EQ(delivered.raw_header("Message-ID"), " " + message_id + "\r\n");
    EXPECT_EQ(delivered.subject(), outgoing.subject);
    EXPECT_EQ(delivered.content_type(), "text/plain; charset=utf-8");
    // The delivered body has CRLF line ends, so the sent body is converted before the comparison.
    EXPECT_EQ(delivered.body(), testing::crlf_line_ends(outgoing.body));

    auto* from = g_mime_message_get_from(delivered.message());
    ASSERT_EQ(internet_address_list_length(from), 1);
    EXPECT_STREQ(internet_address_get_name(internet_address_list_get_address(from, 0)), "Sender Ünicode");
    EXPECT_EQ(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(internet_address_list_get_address(from, 0))),
        submitter.address());
    // The From list belongs to the message, but get_all_recipients returns a new list, which is
    // why only the recipient list is unreferenced.
    auto* to = g_mime_message_get_all_recipients(delivered.message());
    ASSERT_EQ(internet_address_list_length(to), 1);
    EXPECT_STREQ(internet_address_get_name(internet_address_list_get_address(to, 0)), "Empfänger Test");
    EXPECT_EQ(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(internet_address_list_get_address(to, 0))),
        submitter.address());
    g_object_unref(to);

    // And through our own reader: the only message of a fresh mailbox has UID 1.
    auto session = connect_imap(submitter.account, submitter.password);
    ASSERT_TRUE(session.has_value()) << provider_error_text(session.error());
    auto const shown = fetch_body_by_uid(
        *session, mail::FolderName { "INBOX" }, mail::Uid { 1 }, ValidityCheck::Skip, mail::UidValidity { 0 });
    ASSERT_TRUE(shown.has_value()) << provider_error_text(shown.error());
    EXPECT_EQ(*shown, testing::crlf_line_ends(outgoing.body));
}

// One row per outcome of a submission to the real Postfix.
struct ServerCase {
    char const* name;
    // recipient text; {} stands for the submitter's own bare address
    std::string to;
    bool wrong_password;
    // nullopt means the submission must succeed and the message must then be found by
    // fetch_delivered.
    std::optional<ProviderError> expected;
};

// Named in test output by its row name: the bytes of the row differ between builds.
void PrintTo(ServerCase const& row, std::ostream* out)
{
    *out << row.name;
}

class SmtpServerCaseTest : public ::testing::TestWithParam<ServerCase> { };

TEST_P(SmtpServerCaseTest, RealServerOutcome)
{
    auto const& c = GetParam();
    Submitter const submitter;
    auto const to = c.to.empty() ? submitter.address() : c.to;
    auto const message_id = unique_message_id(c.name);
    // A wrong-password row swaps in a literal that cannot be the user's real password.
    base::SecretString const password { c.wrong_password ? std::string_view { "not-the-password" }
                                                         : submitter.password.view() };

    // Subject and body are empty, which the first row names as part of its case.
    auto const result = submit_message(submitter.account, password, mail::Outgoing { to, "", "" }, message_id);
    if (c.expected) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), *c.expected) << provider_error_text(result.error());
    } else {
        ASSERT_TRUE(result.has_value()) << provider_error_text(result.error());
        // Delivery is checked only for rows expected to succeed, since a rejected message cannot
        // arrive.
        EXPECT_TRUE(fetch_delivered(submitter, message_id).has_value()) << "nothing arrived for " << to;
    }
}

// The last argument names each instance after its row, for example
// Outcomes/SmtpServerCaseTest.RealServerOutcome/wrong_password_535.
INSTANTIATE_TEST_SUITE_P(Outcomes, SmtpServerCaseTest,
    ::testing::Values(ServerCase { "bare_recipient_empty_subject_and_body", {}, false, std::nullopt },
        ServerCase { "wrong_password_535", {}, true, ProviderError::SubmissionRejected },
        ServerCase { "unknown_user_550", "nobody-at-all@localhost", false, ProviderError::SubmissionRejected },
        ServerCase { "other_domain_not_relayed", "someone@example.com", false, ProviderError::SubmissionRejected }),
    [](auto const& param_info) { return std::string { param_info.param.name }; });

} // namespace
} // namespace tavrin::provider
