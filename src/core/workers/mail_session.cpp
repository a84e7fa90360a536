#include "core/desktop/credential_store.h"
#include "core/failure_texts.h"
#include "core/workers/mail_workers.h"
#include "provider/provider_error.h"

#include <optional>
#include <system_error>
#include <thread>

namespace tavrin::core {
namespace {

using PasswordRead = std::expected<base::SecretString, CredentialError>;

// The password is needed only for the LOGIN, so it is read on a thread of
// its own while TCP and TLS are set up. Without a thread to spare it is
// read here, before the connection, as it always could be.
class PasswordReader {
public:
    explicit PasswordReader(std::string account_id)
        : m_account_id(std::move(account_id))
    {
        try {
            m_thread = std::jthread([this] { m_read.emplace(load_account_password(m_account_id)); });
        } catch (std::system_error const&) {
            m_read.emplace(load_account_password(m_account_id));
        }
    }
    PasswordReader(PasswordReader const&) = delete;
    PasswordReader& operator=(PasswordReader const&) = delete;
    ~PasswordReader() = default;

    [[nodiscard]] PasswordRead& wait()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return *m_read;
    }

private:
    std::string m_account_id;
    std::optional<PasswordRead> m_read;
    // Last, so that it is joined before the rest is destroyed.
    std::jthread m_thread;
};

} // namespace

std::expected<provider::ImapSession, host::CommandFailure> open_mail_session(
    mail::AccountConfig const& account, provider::ImapTimeLimits const& limits)
{
    // The password lives only for the login: it is wiped when this returns,
    // whatever the outcome.
    PasswordReader reader(account.id.value());
    auto greeted = provider::open_imap_connection(account, limits);
    // A password that cannot be read is the answer even when the connection
    // failed too, as when it was read first.
    PasswordRead const& password = reader.wait();
    if (!password) {
        return std::unexpected(storage_unavailable_from_credentials(password.error()));
    }
    if (!greeted) {
        return std::unexpected(provider_failure(greeted.error()));
    }
    auto session = provider::log_in_imap(std::move(*greeted), *password);
    if (!session) {
        return std::unexpected(provider_failure(session.error()));
    }
    return std::move(*session);
}

} // namespace tavrin::core
