// Submission against the scripted server: the faults a real server will not
// produce on request, and what the client puts on the wire.
#include "provider/smtp_client.h"
#include "provider/smtp_submission.h"
#include "support/scripted_smtp.h"

#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrin::provider {
namespace {

using test_smtp::offering;
using test_smtp::presenting;
using test_smtp::ReceivedLine;
using test_smtp::replying;
using test_smtp::scenario;
using test_smtp::ScriptedSmtpOptions;
using test_smtp::ScriptedSmtpServer;

// Sent only during AUTH, so it must never appear in a line received before TLS.
constexpr char const* k_password = "pw-only-for-auth";
// Checked word for word in the header the client sends at DATA.
constexpr char const* k_message_id = "<queued-7.f00d@example.org>";

mail::AccountConfig scripted_account(unsigned short port)
{
    return mail::AccountConfig { mail::AccountId { "acct" }, "Me <me@example.org>", "127.0.0.1", 993, "127.0.0.1", port,
        "user" };
}

mail::Outgoing sample_message()
{
    return mail::Outgoing { "Bob Example <bob@example.net>", "Status", "All good.\n" };
}

// The account is taken by value, so overwriting smtp_port does not touch the caller's copy. The
// connect test relies on this by passing its own port.
ProviderResult<void> submit_to(unsigned short port, mail::AccountConfig account)
{
    account.smtp_port = port;
    return submit_message(account, base::SecretString { k_password }, sample_message(), std::string { k_message_id });
}

bool contains_line(std::vector<ReceivedLine> const& lines, std::string const& prefix)
{
    // Matches by prefix on any received line, whether or not it came over TLS.
    return std::ranges::any_of(lines, [&](ReceivedLine const& line) { return line.text.starts_with(prefix); });
}

// Before TLS the client may only greet and ask for STARTTLS.
void expect_nothing_private_in_clear(std::vector<ReceivedLine> const& lines)
{
    for (auto const& line : lines) {
        if (line.over_tls) {
            continue;
        }
        // EHLO is matched by prefix because it carries a host name, and STARTTLS must match
        // exactly. Any other line seen in clear fails, AUTH and the envelope included.
        EXPECT_TRUE(line.text.starts_with("EHLO ") || line.text == "STARTTLS") << "sent before TLS: " << line.text;
    }
}

struct FaultCase {
    char const* name;
    ScriptedSmtpOptions options;
    std::optional<ProviderError> expected; // nullopt: success
};

// Named in test output by its row name: the bytes of the row differ between builds.
void PrintTo(FaultCase const& row, std::ostream* out)
{
    *out << row.name;
}

class ScriptedSubmissionTest : public ::testing::TestWithParam<FaultCase> { };

TEST_P(ScriptedSubmissionTest, MapsEveryOutcomeToItsCode)
{
    auto const& c = GetParam();
    ScriptedSmtpServer server { c.options };
    // Port 0 means the server never reported a port, so the row stops here.
    ASSERT_NE(server.port(), 0);

    auto const result = submit_to(server.port(), scripted_account(server.port()));
    // Called after the client has returned, because finish() blocks until the server process
    // closes its output.
    auto const received = server.finish();

    if (c.expected) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), *c.expected) << provider_error_text(result.error());
    } else {
        EXPECT_TRUE(result.has_value()) << provider_error_text(result.error());
    }
    // Checked for every row, including those that fail, so that no fault path sends credentials or
    // mail in clear.
    expect_nothing_private_in_clear(received);
}

// The table encodes three groups of outcomes. A 4xx or 5xx reply at any step up to the end of data
// gives SubmissionRejected. A reply that cannot be read or placed, a missing common mechanism and
// TLS from the first byte give OutcomeUnknown. Certificate faults give TlsFailed. Trouble at QUIT
// or a closed connection after end of data still counts as success, because the message had
// already been accepted.
INSTANTIATE_TEST_SUITE_P(Faults, ScriptedSubmissionTest,
    ::testing::Values(FaultCase { "accepted", {}, std::nullopt },
        FaultCase { "greeting_554", replying("greeting", "554 go away"), ProviderError::SubmissionRejected },
        FaultCase { "ehlo_421", replying("ehlo", "421 shutting down"), ProviderError::SubmissionRejected },
        FaultCase { "ehlo_550", replying("ehlo", "550 not you"), ProviderError::SubmissionRejected },
        FaultCase {
            "starttls_454", replying("starttls", "454 TLS not available now"), ProviderError::SubmissionRejected },
        FaultCase { "auth_535", replying("auth", "535 5.7.8 bad credentials"), ProviderError::SubmissionRejected },
        FaultCase { "auth_454", replying("auth", "454 4.7.0 try later"), ProviderError::SubmissionRejected },
        FaultCase { "mail_451", replying("mail", "451 4.3.0 try later"), ProviderError::SubmissionRejected },
        FaultCase { "mail_553", replying("mail", "553 5.7.1 not your address"), ProviderError::SubmissionRejected },
        FaultCase { "rcpt_450", replying("rcpt", "450 4.2.0 mailbox busy"), ProviderError::SubmissionRejected },
        FaultCase { "rcpt_550", replying("rcpt", "550 5.1.1 no such user"), ProviderError::SubmissionRejected },
        FaultCase { "data_554", replying("data", "554 5.5.0 no data for you"), ProviderError::SubmissionRejected },
        FaultCase {
            "end_of_data_451", replying("end-of-data", "451 4.3.0 queue trouble"), ProviderError::SubmissionRejected },
        FaultCase {
            "end_of_data_552", replying("end-of-data", "552 5.3.4 too big"), ProviderError::SubmissionRejected },
        FaultCase { "reply_code_out_of_range", replying("mail", "999 what is this"), ProviderError::OutcomeUnknown },
        FaultCase { "unparsable_reply_then_close", scenario("garbage-then-close"), ProviderError::OutcomeUnknown },
        FaultCase { "no_common_mechanism", offering("CRAM-MD5 XOAUTH2"), ProviderError::OutcomeUnknown },
        FaultCase { "quit_refused_after_acceptance", replying("quit", "554 5.0.0 no"), std::nullopt },
        FaultCase { "quit_421_after_acceptance", replying("quit", "421 4.0.0 closing"), std::nullopt },
        FaultCase { "closed_after_acceptance", scenario("close-after-end-of-data"), std::nullopt },
        FaultCase { "tls_from_first_byte", scenario("implicit-tls"), ProviderError::OutcomeUnknown },
        FaultCase { "untrusted_certificate", presenting("untrusted"), ProviderError::TlsFailed },
        FaultCase { "self_signed_certificate", presenting("self-signed"), ProviderError::TlsFailed },
        FaultCase { "certificate_for_other_host", presenting("wrong-host"), ProviderError::TlsFailed },
        FaultCase { "expired_certificate", presenting("expired"), ProviderError::TlsFailed }),
    [](auto const& param_info) { return std::string { param_info.param.name }; });

TEST(ScriptedSubmissionWireTest, WithoutStartTlsNothingFollowsEhlo)
{
    ScriptedSmtpServer server { scenario("no-starttls") };
    ASSERT_NE(server.port(), 0);
    auto const result = submit_to(server.port(), scripted_account(server.port()));
    auto const received = server.finish();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ProviderError::OutcomeUnknown);
    // Only the EHLO line arrives: without STARTTLS on offer the client sends nothing more, not
    // even QUIT.
    ASSERT_EQ(received.size(), 1U);
    EXPECT_TRUE(received.front().text.starts_with("EHLO "));
}

// A server that offers no AUTH at all would take the message without a
// login; the client must stop before the envelope instead.
TEST(ScriptedSubmissionWireTest, WithoutAuthenticationNoEnvelopeIsSent)
{
    ScriptedSmtpServer server { offering("") };
    ASSERT_NE(server.port(), 0);
    auto const result = submit_to(server.port(), scripted_account(server.port()));
    auto const received = server.finish();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ProviderError::OutcomeUnknown) << provider_error_text(result.error());
    EXPECT_FALSE(contains_line(received, "MAIL"));
    EXPECT_FALSE(contains_line(received, "DATA"));
}

TEST(ScriptedSubmissionWireTest, SendsBareEnvelopeAddressesHostNameAndGivenMessageId)
{
    ScriptedSmtpServer server { ScriptedSmtpOptions {} };
    ASSERT_NE(server.port(), 0);
    ASSERT_TRUE(submit_to(server.port(), scripted_account(server.port())));
    auto const received = server.finish();

    // The EHLO argument must be the name the client's own ehlo_name() reports.
    EXPECT_TRUE(contains_line(received, "EHLO " + ehlo_name()));
    EXPECT_TRUE(contains_line(received, "MAIL FROM:<me@example.org>"));
    EXPECT_TRUE(contains_line(received, "RCPT TO:<bob@example.net>"));
    EXPECT_TRUE(contains_line(received, std::string { "Message-ID: " } + k_message_id));
    EXPECT_TRUE(contains_line(received, "To: Bob Example <bob@example.net>"));
    // One recipient in the message gives exactly one RCPT command.
    EXPECT_EQ(std::ranges::count_if(received, [](auto const& line) { return line.text.starts_with("RCPT"); }), 1);
}

struct MechanismCase {
    char const* name;
    char const* offered;
    char const* expected_command;
};

void PrintTo(MechanismCase const& row, std::ostream* out)
{
    *out << row.name;
}

class ScriptedAuthMechanismTest : public ::testing::TestWithParam<MechanismCase> { };

TEST_P(ScriptedAuthMechanismTest, PrefersPlainThenLogin)
{
    auto const& c = GetParam();
    // The order of the offered list does not matter. PLAIN is chosen even when listed last, LOGIN
    // only when PLAIN is absent, and CRAM-MD5 never.
    ScriptedSmtpServer server { offering(c.offered) };
    ASSERT_NE(server.port(), 0);
    EXPECT_TRUE(submit_to(server.port(), scripted_account(server.port())));
    auto const received = server.finish();
    auto const auth = std::ranges::find_if(received, [](auto const& line) { return line.text.starts_with("AUTH "); });
    ASSERT_NE(auth, received.end());
    EXPECT_TRUE(auth->text.starts_with(c.expected_command)) << auth->text;
    // The AUTH command must also have travelled inside TLS.
    EXPECT_TRUE(auth->over_tls);
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, ScriptedAuthMechanismTest,
    ::testing::Values(MechanismCase { "plain_among_others", "CRAM-MD5 LOGIN PLAIN", "AUTH PLAIN" },
        MechanismCase { "login_only", "LOGIN", "AUTH LOGIN" },
        MechanismCase { "login_and_cram", "CRAM-MD5 LOGIN", "AUTH LOGIN" }),
    [](auto const& param_info) { return std::string { param_info.param.name }; });

// A port on which nothing listens: bound and closed again.
unsigned short closed_port()
{
    int const fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // With the address's port left at 0, bind lets the kernel pick a free loopback port, and
    // getsockname reads back which one it chose.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(SubmissionConnectTest, UnreachableServerLeavesOutcomeUnknown)
{
    // Port 0 is only a starting value; each pass of the loop sets the port it tests.
    auto account = scripted_account(0);
    // A label longer than 63 bytes fails in the resolver itself, so the
    // test sends no query off this machine.
    account.smtp_host = std::string(70, 'a') + ".invalid";
    // Two unreachable targets: a name the resolver refuses, on port 587, and a loopback port with
    // no listener. Both must leave the outcome unknown.
    for (auto const& [host, port] : { std::pair { account.smtp_host, static_cast<unsigned short>(587) },
             std::pair { std::string { "127.0.0.1" }, closed_port() } }) {
        account.smtp_host = host;
        auto const result = submit_to(port, account);
        ASSERT_FALSE(result.has_value()) << host;
        EXPECT_EQ(result.error(), ProviderError::OutcomeUnknown) << host;
    }
}

TEST(SubmissionTimeLimitTest, SilenceAfterDataEndsWithOutcomeUnknownAfterTheLimit)
{
    ScriptedSmtpServer server { scenario("silent-after-data") };
    ASSERT_NE(server.port(), 0);
    // A steady clock, so the measured wait is not affected by changes to the wall clock.
    auto const started = std::chrono::steady_clock::now();
    auto const result = submit_to(server.port(), scripted_account(server.port()));
    auto const waited = std::chrono::steady_clock::now() - started;
    auto const received = server.finish();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ProviderError::OutcomeUnknown);
    // DATA was sent, so the client was waiting for the reply to the message itself when the server
    // went silent.
    EXPECT_TRUE(contains_line(received, "DATA"));
    // Not a speed goal: the client must neither give up before the limit
    // nor fall back to a much longer default of its own (the server would
    // stay silent for minutes). The upper bound leaves room for a loaded
    // machine, where connecting and TLS alone can take seconds.
    EXPECT_GE(waited, k_smtp_time_limit - std::chrono::seconds { 1 });
    // The allowed window runs from one second short of k_smtp_time_limit up to, but not including,
    // twice that limit.
    EXPECT_LT(waited, k_smtp_time_limit * 2);
}

TEST(CurlRuntimeTest, LinkedLibcurlUsesOpenSsl)
{
    auto const* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->ssl_version, nullptr);
    // ssl_version names the TLS backend libcurl was built with, and it must start with "OpenSSL/".
    EXPECT_TRUE(std::string { info->ssl_version }.starts_with("OpenSSL/")) << info->ssl_version;
}

} // namespace
} // namespace tavrin::provider
