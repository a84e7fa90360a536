#pragma once
// Hands one built message to the account's SMTP server over one new
// connection: STARTTLS required, TLS 1.2 or newer with the system's roots and
// the host name checked, then AUTH and the envelope (never the envelope
// without a login). Every failure becomes
// the code the outbox decides on: a 4xx or 5xx reply means the server kept
// nothing; anything else that is not a TLS failure leaves the outcome open.
//
// The password goes to the client only for AUTH. The client's verbose trace
// is never switched on, because it would carry the AUTH exchange.

#include "base/secret_string.h"
#include "mail/records.h"
#include "provider/message_builder.h"
#include "provider/provider_error.h"

#include <chrono>
#include <string>

namespace tavrin::provider {

// The limit for connecting and for each read and write. The client works on
// non-blocking sockets, so socket time-outs would never fire; the limit is
// set as three of its own options instead:
// - the connect limit, which covers resolving, TCP, the greeting, EHLO,
//   STARTTLS, the handshake and AUTH;
// - the server-response limit, which starts anew with every command for
//   every reply (MAIL, RCPT, DATA, the end of data);
// - a speed floor of one byte per second over the limit while the message
//   is written, which catches a peer that stops reading.
// After a failure the client would still say QUIT and wait the full limit
// again for its reply; a progress callback cuts that wait short, so a silent
// server costs the limit once.
inline constexpr std::chrono::seconds k_smtp_time_limit { 20 };

[[nodiscard]] ProviderResult<void> send_built_message(
    mail::AccountConfig const& account, base::SecretString const& password, BuiltMessage const& message);

// The name announced in EHLO: this computer's host name, or the address
// literal of 127.0.0.1 when there is no usable one.
[[nodiscard]] std::string ehlo_name();

} // namespace tavrin::provider
