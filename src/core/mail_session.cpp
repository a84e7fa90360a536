#include "core/credential_store.h"
#include "core/failure_texts.h"
#include "core/mail_workers.h"
#include "provider/provider_error.h"

namespace tavrin::core {

std::expected<provider::ImapSession, host::CommandFailure> open_mail_session(
    provider::AccountConfig const& account, provider::ImapTimeLimits const& limits)
{
    // The password lives only for the login: it is wiped when this returns,
    // whatever the outcome.
    auto const password = load_account_password(account.id.value());
    if (!password)
        return std::unexpected(storage_unavailable_from_credentials(password.error()));
    auto session = provider::connect_imap(account, *password, limits);
    if (!session)
        return std::unexpected(provider_failure(session.error()));
    return std::move(*session);
}

} // namespace tavrin::core
