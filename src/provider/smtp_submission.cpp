/*
 * Builds an outgoing message and either only checks that it builds or sends it with
 * send_built_message.
 */
#include "provider/smtp_submission.h"

#include "base/try.h"
#include "provider/message_builder.h"
#include "provider/smtp_client.h"

namespace tavrin::provider {

ProviderResult<void> validate_outgoing(mail::AccountConfig const& account, mail::Outgoing const& outgoing)
{
    // The built message is thrown away; only whether building succeeds is passed on.
    TRY(build_message(account, outgoing, MessageIdRule::Omit));
    return {};
}

ProviderResult<void> submit_message(mail::AccountConfig const& account, base::SecretString const& password,
    mail::Outgoing const& outgoing, std::optional<std::string> const& message_id)
{
    // A given Message-ID goes to the builder unchanged; with none, the builder makes one up.
    auto const built = TRY(message_id ? build_message(account, outgoing, MessageIdRule::UseGiven, *message_id)
                                      : build_message(account, outgoing, MessageIdRule::MakeUp));
    return send_built_message(account, password, built);
}

} // namespace tavrin::provider
