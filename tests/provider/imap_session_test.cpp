/*
 * Exercises IMAP session setup, first against fixed account data and then against the test Dovecot
 * server. The account checks are table-driven: each row edits a copy of valid_account and states
 * whether check_session_account accepts it, and every refused row must yield InvalidInput. The
 * live tests create a fresh user, seed mail through mailseed and call connect_imap. Each kind of
 * failure (bad login, untrusted certificate, closed port, unresolvable host) must map to its own
 * ProviderError. When TAVRIN_TEST_HOOKS is defined, a command observer records the lines sent, so
 * the LIST command can be checked exactly.
 */
#include "mail_server_fixture.h"
#include "provider/imap_session.h"
#include "support/typed_values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tavrin::provider {
namespace {

using testing::dovecot_account;
using testing::fresh_user;
using testing::password_of;
using testing::required_env;

// A baseline that check_session_account accepts; each AccountCheck row alters one field of a copy
// of it.
mail::AccountConfig valid_account()
{
    return mail::AccountConfig { mail::AccountId { "work" }, "me@example.test", "imap.example.test", 993,
        "smtp.example.test", 587, "me" };
}

// One row: change applies a single edit to a valid account, and accepted says whether the check
// must then pass.
struct AccountCheck {
    char const* name;
    void (*change)(mail::AccountConfig&);
    bool accepted;
};

// The checks made before any network access. Accepted accounts are only
// checked, never connected: the hosts here do not exist.
TEST(CheckSessionAccount, RefusesBlankNamesAndBrokenHostsOnly)
{
    // The rows pin the boundary. An id or username made only of blanks (tab, U+00A0 and U+3000
    // given as UTF-8 bytes) is refused, and a host only for a slash or a line break. An empty
    // host, surrounding blanks, a bad email and port 0 all pass.
    std::vector<AccountCheck> const rows {
        { "valid", [](mail::AccountConfig&) {}, true },
        { "id of three blanks", [](mail::AccountConfig& a) { a.id = mail::AccountId { "   " }; }, false },
        { "empty id", [](mail::AccountConfig& a) { a.id = mail::AccountId { "" }; }, false },
        { "username tab and no-break space", [](mail::AccountConfig& a) { a.username = "\t\xC2\xA0"; }, false },
        { "username ideographic space", [](mail::AccountConfig& a) { a.username = "\xE3\x80\x80"; }, false },
        { "imap host with path", [](mail::AccountConfig& a) { a.imap_host = "imap.example.test/mail"; }, false },
        { "imap host with line feed", [](mail::AccountConfig& a) { a.imap_host = "imap\n.example.test"; }, false },
        { "smtp host with carriage return", [](mail::AccountConfig& a) { a.smtp_host = "smtp.example.test\r"; },
            false },
        { "imap host with blanks is not trimmed", [](mail::AccountConfig& a) { a.imap_host = " imap.example.test "; },
            true },
        { "empty imap host passes", [](mail::AccountConfig& a) { a.imap_host = ""; }, true },
        { "email and ports not looked at", [](mail::AccountConfig& a) { a.email = "not an address", a.imap_port = 0; },
            true },
        { "username with inner blank", [](mail::AccountConfig& a) { a.username = " me too "; }, true },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // A new copy for each row, so one row's edit never leaks into the next.
        mail::AccountConfig account = valid_account();
        row.change(account);
        auto checked = check_session_account(account);
        EXPECT_EQ(checked.has_value(), row.accepted);
        if (!row.accepted) {
            // error() is read only on refused rows, where checked holds no value.
            EXPECT_EQ(checked.error(), ProviderError::InvalidInput);
        }
    }
}

TEST(ConnectImap, RefusedAccountNeverTouchesTheNetwork)
{
    mail::AccountConfig account = valid_account();
    account.id = mail::AccountId { "  " };
    // A host that would take a resolver round trip and fail differently.
    account.imap_host = "no-such-host.invalid";
    auto session = connect_imap(account, base::SecretString { "x" });
    ASSERT_FALSE(session.has_value());
    // InvalidInput rather than ConnectionFailed shows the account was refused before any name
    // lookup was tried.
    EXPECT_EQ(session.error(), ProviderError::InvalidInput);
}

TEST(ImapSession, LogsInAndListsFolders)
{
    std::string user = fresh_user("list");
    // One message goes into a new Archive folder and one into INBOX, so LIST must return exactly
    // those two names.
    testing::mailseed({ "bulk", user, "1", "--folder", "Archive" });
    testing::mailseed({ "bulk", user, "1" });
    auto session = connect_imap(dovecot_account(user), password_of(user));
    ASSERT_TRUE(session.has_value()) << static_cast<int>(session.error());
#ifdef TAVRIN_TEST_HOOKS
    std::vector<std::string> wire;
    // Installed after login, so only the commands from list_folders are captured; the check below
    // expects a single LIST line.
    set_command_observer(*session, [&](std::string_view line) { wire.emplace_back(line); });
#endif
    auto folders = list_folders(*session);
    ASSERT_TRUE(folders.has_value());
    EXPECT_THAT(mail::testing::names_of(*folders), ::testing::UnorderedElementsAre("Archive", "INBOX"));
#ifdef TAVRIN_TEST_HOOKS
    EXPECT_THAT(wire, ::testing::ElementsAre(R"(LIST "" *)"));
#endif
}

TEST(ConnectImap, PasswordWithQuoteAndBackslashIsEscapedAndLogsIn)
{
    mail::AccountConfig account = dovecot_account(required_env("TAVRIN_TEST_IMAP_QUOTED_USER"));
    base::SecretString password { required_env("TAVRIN_TEST_IMAP_QUOTED_PASSWORD") };
    // Guards the setup itself: without a quote or backslash in the password, the test would pass
    // without exercising escaping.
    ASSERT_NE(password.view().find_first_of("\"\\"), std::string_view::npos);
    auto session = connect_imap(account, password);
    EXPECT_TRUE(session.has_value());
}

struct LoginFailure {
    char const* name;
    std::string username;
    std::string password;
};

TEST(ConnectImap, FailedLoginIsAuthenticationFailed)
{
    std::string user = fresh_user("login");
    // Every row must surface as AuthenticationFailed, not InvalidInput. This includes the
    // line-break rows, which imap_command::login refuses to build.
    std::vector<LoginFailure> const rows {
        { "wrong password", user, "not-the-password" },
        { "line break in password", user, user + "-secret\r\nA2 LIST \"\" *" },
        { "line break in username", user + "\n", user + "-secret" },
        { "unknown user", "nobody-here", "whatever" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // Host and port come from the user's Dovecot account; only the username is replaced, and
        // each row supplies its own password.
        mail::AccountConfig account = dovecot_account(user);
        account.username = row.username;
        auto session = connect_imap(account, base::SecretString { row.password });
        ASSERT_FALSE(session.has_value());
        EXPECT_EQ(session.error(), ProviderError::AuthenticationFailed);
    }
}

TEST(ConnectImap, UntrustedCertificatesAreTlsFailed)
{
    std::string user = fresh_user("tls");
    // Each variable names a host serving a differently broken certificate; every one must fail as
    // TlsFailed rather than as a connection or login error.
    for (char const* variable : { "TAVRIN_TEST_IMAP_UNTRUSTED_HOST", "TAVRIN_TEST_IMAP_WRONG_HOST_HOST",
             "TAVRIN_TEST_IMAP_EXPIRED_HOST", "TAVRIN_TEST_IMAP_SELF_SIGNED_HOST" }) {
        SCOPED_TRACE(variable);
        auto session = connect_imap(dovecot_account(user, required_env(variable)), password_of(user));
        ASSERT_FALSE(session.has_value());
        EXPECT_EQ(session.error(), ProviderError::TlsFailed);
    }
    // The same server with its good certificate, by address and by name.
    EXPECT_TRUE(connect_imap(dovecot_account(user), password_of(user)).has_value());
    // "localhost" checks that the good certificate also matches by name, not only by the default
    // address.
    EXPECT_TRUE(connect_imap(dovecot_account(user, "localhost"), password_of(user)).has_value());
}

TEST(ConnectImap, UnreachableServerIsConnectionFailed)
{
    // A port we held and closed: nothing listens there.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    // Port 0 in the zeroed address lets bind choose a free port; getsockname then reads back which
    // one it took.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(probe);

    mail::AccountConfig account = valid_account();
    account.imap_host = "127.0.0.1";
    // ntohs turns the port from network order back into the host-order number AccountConfig holds.
    account.imap_port = ntohs(address.sin_port);
    // An empty host and a .invalid name must also report ConnectionFailed, even though
    // check_session_account lets an empty host through.
    for (std::string host : { "127.0.0.1", "", "no-such-host.invalid" }) {
        SCOPED_TRACE(host);
        account.imap_host = host;
        auto session = connect_imap(account, base::SecretString { "x" });
        ASSERT_FALSE(session.has_value());
        EXPECT_EQ(session.error(), ProviderError::ConnectionFailed);
    }
}

} // namespace
} // namespace tavrin::provider
