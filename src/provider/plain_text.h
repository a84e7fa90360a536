#pragma once
// Picks the text the reader shows from a message: the first text/plain part
// in document order, transfer encoding removed and converted to UTF-8. HTML
// is never converted or shown.

#include "base/owned.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct _GMimeMessage;

namespace tavrin::provider {

// A message parsed into its MIME structure.
class ParsedMessage {
public:
    // Nothing when the parser cannot read the bytes as a message. Leading
    // lines of blanks are passed over; a message that starts with an empty
    // line has no header fields and is all body. No field of the header
    // block is read past k_max_field_bytes.
    [[nodiscard]] static std::optional<ParsedMessage> parse(std::string_view raw);

    [[nodiscard]] _GMimeMessage* gmime() const
    {
        return m_message.get();
    }

private:
    // g_object_unref, kept out of this header with GMime's.
    static void release(_GMimeMessage* message);
    explicit ParsedMessage(_GMimeMessage* message)
        : m_message(message)
    {
    }
    base::Owned<_GMimeMessage, release> m_message;
};

// Depth-first in document order: the first text/plain part (a part without
// Content-Type counts as one) whose body decodes wins; a part whose transfer
// encoding is broken is passed over. Only multiparts are searched inside.
[[nodiscard]] std::optional<std::string> find_plain_text(ParsedMessage const& message);

// What the reader shows for a message without any plain text.
[[nodiscard]] std::string_view no_plain_text_notice();

// The body of a part with its transfer encoding removed: base64 and
// quoted-printable are decoded, anything else is taken as it is. Nothing for
// a malformed base64 body.
[[nodiscard]] std::optional<std::string> remove_transfer_encoding(std::string_view body, std::string_view encoding);

} // namespace tavrin::provider
