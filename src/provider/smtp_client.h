#pragma once
// Hands one built message to the account's SMTP server over one new
// connection: STARTTLS required, TLS 1.2 or newer with the system's roots and
// the host name checked, then AUTH and the envelope. Every failure becomes
// the code the outbox decides on: a 4xx or 5xx reply means the server kept
// nothing; anything else that is not a TLS failure leaves the outcome open.
//
// The password goes to the client only for AUTH. The client's verbose trace
// is never switched on, because it would carry the AUTH exchange.

#include "provider/message_builder.h"
#include "provider/provider_error.h"
#include "provider/records.h"
#include "provider/secret_string.h"

#include <chrono>
#include <string>

namespace tavrin::provider {

// The limit for connecting (the whole greeting, STARTTLS and AUTH phase
// included), for each server reply and for any stall while the message is
// written.
inline constexpr std::chrono::seconds k_smtp_time_limit{20};

[[nodiscard]] ProviderResult<void> send_built_message(AccountConfig const& account, SecretString const& password,
                                                      BuiltMessage const& message);

// The name announced in EHLO: this computer's host name, or the address
// literal of 127.0.0.1 when there is no usable one.
[[nodiscard]] std::string ehlo_name();

} // namespace tavrin::provider
