#pragma once
// Reads one mailbox: a bare address or a display name followed by the
// address in angle brackets. Groups, lists of addresses and empty text are
// refused, as is an address whose local part or domain we could not hand to
// an SMTP server in an envelope.

#include "provider/provider_error.h"

#include <string>
#include <string_view>

namespace tavrin::provider {

struct Mailbox {
    std::string display_name; // empty when the text held only the address
    std::string address; // local@domain, without angle brackets

    bool operator==(Mailbox const&) const = default;
};

// InvalidInput when the text is not exactly one usable mailbox.
[[nodiscard]] ProviderResult<Mailbox> parse_mailbox(std::string_view text);

} // namespace tavrin::provider
