#pragma once
// Builds the one plain-text message we send: From the account's address,
// To the single recipient, Subject, Date, an optional Message-ID and the body
// as the only part, in the CRLF form an SMTP server takes after DATA.

#include "mail/records.h"
#include "provider/provider_error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::provider {

struct BuiltMessage {
    std::string text; // header and body, CRLF line ends
    std::string envelope_from; // bare address of From
    std::string envelope_to; // bare address of To
};

// What goes into the Message-ID header.
enum class MessageIdRule : std::uint8_t {
    Omit, // no Message-ID header (a check that a message can be built)
    UseGiven, // exactly the given text, angle brackets included
    MakeUp, // a new unique one
};

// InvalidInput when the sender or recipient is not one mailbox, a given
// Message-ID could break the header, or the message cannot be written.
[[nodiscard]] ProviderResult<BuiltMessage> build_message(mail::AccountConfig const& account,
    mail::Outgoing const& outgoing, MessageIdRule rule, std::string_view given_id = {});

} // namespace tavrin::provider
