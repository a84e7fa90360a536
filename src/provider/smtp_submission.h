#pragma once
// Sending a message: the check made before a message is queued, and the
// submission after the hold. Both build the same message; only
// submit_message touches the network.

#include "base/secret_string.h"
#include "mail/records.h"
#include "provider/provider_error.h"

#include <optional>
#include <string>

namespace tavrin::provider {

// Whether the message can be built for this account (sender and recipient
// each one mailbox). InvalidInput or success; no network, quick.
[[nodiscard]] ProviderResult<void> validate_outgoing(
    mail::AccountConfig const& account, mail::Outgoing const& outgoing);

// Builds the message with the given Message-ID (written exactly as given,
// angle brackets included; one is made up when none is given) and submits it
// over one SMTP connection. Blocks for up to the time limits of smtp_client.
[[nodiscard]] ProviderResult<void> submit_message(mail::AccountConfig const& account,
    base::SecretString const& password, mail::Outgoing const& outgoing, std::optional<std::string> const& message_id);

} // namespace tavrin::provider
