/*
 * Opens and logs in IMAP sessions in two steps that share one deadline, set to now plus the login
 * limit. open_imap_connection checks the account, makes the TLS connection and reads the greeting
 * before that deadline. log_in_imap then sends LOGIN before the same deadline and marks the
 * connection authenticated; connect_imap runs both steps in order. list_folders sends LIST under
 * its own folder-list limit and collects the mailbox names from the response.
 */
#include "provider/imap_session.h"

#include "base/text_util.h"
#include "base/try.h"
#include "provider/imap_commands.h"
#include "provider/imap_wire.h"

#include <utility>

namespace tavrin::provider {

ImapSession::ImapSession(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection))
{
}
ImapSession::ImapSession(ImapSession&&) noexcept = default;
ImapSession& ImapSession::operator=(ImapSession&&) noexcept = default;
ImapSession::~ImapSession() = default;

namespace {

// A CR, LF or slash anywhere in a host name gets the whole account refused as invalid input.
bool has_host_breaker(std::string_view host)
{
    return host.find_first_of("\r\n/") != std::string_view::npos;
}

// The command line holds the password: it wipes itself, and the stream's
// write buffer is wiped once the line is sent.
bool log_in(ImapSession::Connection& connection, std::string_view username, base::SecretString const& password)
{
    // Nothing comes back when either the username or the password holds CR or LF; log_in then
    // returns false, and log_in_imap reports that as an authentication failure unless the deadline
    // has passed.
    std::optional<base::SecretString> line = imap_command::login(username, password);
    if (!line) {
        return false;
    }
    mailstream* stream = connection.imap->imap_stream;
    // Privacy is set to 0 only while the LOGIN line is sent, and is set back to 1 before the
    // buffer is wiped.
    mailstream_set_privacy(stream, 0);
    bool const accepted = run_command(connection, line->view()).ok();
    mailstream_set_privacy(stream, 1);
    // The whole write buffer, up to its maximum size, is wiped whether the server accepted the
    // command or not.
    base::wipe_bytes(stream->write_buffer, stream->buffer_max_size);
    return accepted;
}

} // namespace

ProviderResult<void> check_session_account(mail::AccountConfig const& account)
{
    // An id or username made only of white space counts as empty and is refused.
    if (base::trim_white_space(account.id.value()).empty() || base::trim_white_space(account.username).empty()
        || has_host_breaker(account.imap_host) || has_host_breaker(account.smtp_host)) {
        return std::unexpected(ProviderError::InvalidInput);
    }
    return {};
}

GreetedImapConnection::GreetedImapConnection(std::unique_ptr<ImapSession::Connection> connection,
    std::chrono::steady_clock::time_point login_deadline, std::string username)
    : m_connection(std::move(connection))
    , m_login_deadline(login_deadline)
    , m_username(std::move(username))
{
}
GreetedImapConnection::GreetedImapConnection(GreetedImapConnection&&) noexcept = default;
GreetedImapConnection& GreetedImapConnection::operator=(GreetedImapConnection&&) noexcept = default;
GreetedImapConnection::~GreetedImapConnection() = default;

ProviderResult<GreetedImapConnection> open_imap_connection(
    mail::AccountConfig const& account, ImapTimeLimits const& limits)
{
    TRY(check_session_account(account));

    // One deadline from the handshake to the end of the LOGIN.
    Deadline const deadline = std::chrono::steady_clock::now() + limits.login;
    // The TLS handshake counts against the same deadline that later bounds the greeting and the
    // LOGIN.
    TlsStream tls = TRY(TlsStream::connect(account.imap_host, account.imap_port, deadline));

    std::unique_ptr<ImapSession::Connection> connection = open_connection(tls_transport(std::move(tls)), limits);
    if (!connection) {
        return std::unexpected(ProviderError::OperationFailed);
    }
    {
        // This scope ends the greeting's deadline before the connection is moved into the returned
        // value.
        OperationDeadline const greeting_deadline(*connection, deadline);
        // The greeting is one line, read but not interpreted: even a BYE is
        // taken as a greeting, and the LOGIN after it fails.
        if (mailimap_read_line(connection->imap.get()) == nullptr) {
            return std::unexpected(ProviderError::OperationFailed);
        }
    }
    return GreetedImapConnection(std::move(connection), deadline, account.username);
}

ProviderResult<ImapSession> log_in_imap(GreetedImapConnection greeted, base::SecretString const& password)
{
    std::unique_ptr<ImapSession::Connection> connection = std::move(greeted.m_connection);
    {
        // When the deadline has passed by the time LOGIN fails, the failure is reported as an
        // operation failure rather than as wrong credentials.
        OperationDeadline const login_deadline(*connection, greeted.m_login_deadline);
        if (!log_in(*connection, greeted.m_username, password)) {
            return std::unexpected(
                login_deadline.passed() ? ProviderError::OperationFailed : ProviderError::AuthenticationFailed);
        }
    }
    // LOGIN was sent as a plain command line, so the authenticated state is set here by hand, and
    // only after the server accepted it.
    connection->imap->imap_state = MAILIMAP_STATE_AUTHENTICATED;
    return ImapSession(std::move(connection));
}

ProviderResult<ImapSession> connect_imap(
    mail::AccountConfig const& account, base::SecretString const& password, ImapTimeLimits const& limits)
{
    GreetedImapConnection greeted = TRY(open_imap_connection(account, limits));
    return log_in_imap(std::move(greeted), password);
}

std::vector<mail::FolderName> collect_folder_names(mailimap_response_info const* info)
{
    std::vector<mail::FolderName> names;
    // A missing response, or one without a mailbox list, gives an empty list rather than an error.
    if (info == nullptr || info->rsp_mailbox_list == nullptr) {
        return names;
    }
    for (clistiter* it = clist_begin(info->rsp_mailbox_list); it != nullptr; it = clist_next(it)) {
        auto const* entry = static_cast<mailimap_mailbox_list const*>(clist_content(it));
        // Entries without a name are skipped, so the result may hold fewer names than the response
        // has entries.
        if (entry->mb_name != nullptr) {
            names.emplace_back(std::string { entry->mb_name });
        }
    }
    return names;
}

ProviderResult<std::vector<mail::FolderName>> list_folders(ImapSession& session)
{
    ImapSession::Connection& connection = session.connection();
    OperationDeadline const deadline(connection, connection.limits.folder_list);
    CommandResponse answer = run_command(connection, imap_command::list_all_folders());
    if (!answer.ok()) {
        return std::unexpected(ProviderError::OperationFailed);
    }
    return collect_folder_names(answer.response_info());
}

#ifdef TAVRIN_TEST_HOOKS
void set_command_observer(ImapSession& session, std::function<void(std::string_view)> observer)
{
    session.connection().observer = std::move(observer);
}
#endif

} // namespace tavrin::provider
