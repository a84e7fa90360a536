/*
 * Opens a mail session from its own copies of the account and limits and fetches one body; the
 * session ends when the function returns. A session failure passes through TRY as it is, while a
 * fetch failure becomes its provider error text.
 */
#include "core/mail_workers.h"

#include "base/try.h"
#include "provider/body_fetch.h"
#include "provider/provider_error.h"

namespace tavrin::core {

std::expected<std::string, std::string>
fetch_body_worker(provider::AccountConfig account, provider::Header header, provider::ImapTimeLimits limits)
{
    auto session = TRY(open_mail_session(account, limits));
    auto body = provider::fetch_body(session, header);
    if (!body)
        return std::unexpected(std::string{provider::provider_error_text(body.error())});
    return std::move(*body);
}

} // namespace tavrin::core
