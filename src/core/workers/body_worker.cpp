/*
 * Fetches one message's plain-text body over an IMAP session opened for that one fetch. If the
 * fetch itself fails, the answer is the provider's own text, with the failure's kind kept.
 */
#include "base/try.h"
#include "core/failure_texts.h"
#include "core/workers/mail_workers.h"
#include "provider/body_fetch.h"

namespace tavrin::core {

std::expected<std::string, host::CommandFailure> fetch_body_worker(
    mail::AccountConfig account, mail::Header header, provider::ImapTimeLimits limits)
{
    auto session = TRY(open_mail_session(account, limits));
    auto body = provider::fetch_body(session, header);
    if (!body) {
        return std::unexpected(provider_failure(body.error()));
    }
    return std::move(*body);
}

} // namespace tavrin::core
