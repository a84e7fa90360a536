#pragma once
// One authenticated IMAP connection over implicit TLS, opened for one
// operation by one worker and dropped at its end. Dropping closes the TLS
// stream and the socket; no LOGOUT is ever sent. A session is never shared
// between threads and never kept.

#include "base/secret_string.h"
#include "mail/records.h"
#include "provider/provider_error.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#ifdef TAVRIN_TEST_HOOKS
#include <functional>
#include <string_view>
#endif

namespace tavrin::provider {

// How long each IMAP operation may take as a whole. Each read and write has
// its own limit, but a server that sends one byte just inside it would
// otherwise hold an operation, and the sync waiting for it, for ever. An
// operation past its deadline fails with OperationFailed and changes
// nothing. Tests shorten them; the program keeps these.
struct ImapTimeLimits {
    // TLS handshake, greeting and LOGIN (the TCP connect has its own limit).
    std::chrono::milliseconds login { std::chrono::seconds { 60 } };
    std::chrono::milliseconds folder_list { std::chrono::seconds { 120 } };
    // A whole sync step: both SELECTs, the SEARCH and the header FETCH.
    std::chrono::milliseconds header_batch { std::chrono::seconds { 120 } };
    // One message of up to the body size limit.
    std::chrono::milliseconds body { std::chrono::seconds { 300 } };
};

class ImapSession {
public:
    struct Connection;

    ImapSession(ImapSession&&) noexcept;
    ImapSession& operator=(ImapSession&&) noexcept;
    ImapSession(ImapSession const&) = delete;
    ImapSession& operator=(ImapSession const&) = delete;
    ~ImapSession();

    // For the protocol steps of the provider (header and body fetch).
    [[nodiscard]] Connection& connection()
    {
        return *m_connection;
    }

    explicit ImapSession(std::unique_ptr<Connection> connection);

private:
    std::unique_ptr<Connection> m_connection;
};

// The checks made before any network access: id and username not blank, no
// CR, LF or "/" in either host name. InvalidInput otherwise.
[[nodiscard]] ProviderResult<void> check_session_account(mail::AccountConfig const& account);

// Checks the account, connects over TLS to imap_host:imap_port, reads the
// greeting and logs in with the username exactly as stored. The session's
// operations keep to `limits`.
[[nodiscard]] ProviderResult<ImapSession> connect_imap(
    mail::AccountConfig const& account, base::SecretString const& password, ImapTimeLimits const& limits = {});

// connect_imap in two halves, so that a caller can fetch the password while
// TCP and TLS are set up: a connection whose greeting was read, and whose
// LOGIN must follow within the same login time limit.
class GreetedImapConnection {
public:
    GreetedImapConnection(GreetedImapConnection&&) noexcept;
    GreetedImapConnection& operator=(GreetedImapConnection&&) noexcept;
    GreetedImapConnection(GreetedImapConnection const&) = delete;
    GreetedImapConnection& operator=(GreetedImapConnection const&) = delete;
    ~GreetedImapConnection();

    GreetedImapConnection(std::unique_ptr<ImapSession::Connection> connection,
        std::chrono::steady_clock::time_point login_deadline, std::string username);

private:
    friend ProviderResult<ImapSession> log_in_imap(GreetedImapConnection, base::SecretString const&);
    std::unique_ptr<ImapSession::Connection> m_connection;
    std::chrono::steady_clock::time_point m_login_deadline;
    std::string m_username;
};

// The first half: the account checks, TLS and the greeting.
[[nodiscard]] ProviderResult<GreetedImapConnection> open_imap_connection(
    mail::AccountConfig const& account, ImapTimeLimits const& limits = {});

// The second half: LOGIN with the account's username and this password.
[[nodiscard]] ProviderResult<ImapSession> log_in_imap(
    GreetedImapConnection connection, base::SecretString const& password);

// The name of every folder, in the server's order and spelling, within the
// session's folder_list time limit.
[[nodiscard]] ProviderResult<std::vector<mail::FolderName>> list_folders(ImapSession& session);

#ifdef TAVRIN_TEST_HOOKS
// Test builds only: called with each command line (without tag and CRLF)
// just before it is sent, so tests can see the wire and act between steps.
void set_command_observer(ImapSession& session, std::function<void(std::string_view)> observer);
#endif

} // namespace tavrin::provider
