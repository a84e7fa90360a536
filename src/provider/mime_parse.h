#pragma once
// Internal to the provider: reading bytes as a MIME message.

#include "base/glib_owned.h"
#include "provider/gmime_library.h"

#include <gmime/gmime.h>
#include <string>
#include <string_view>

namespace tavrin::provider {

// Parses bytes as one message; null when the parser cannot make a message
// of them. The bytes are copied.
[[nodiscard]] base::GObjectPtr<GMimeMessage> parse_gmime_message(std::string_view bytes);

// The same for a caller that reads only the MIME structure (types,
// parameters, transfer encodings, contents) and no decoded header text:
// encoded words are taken only where they stand whole, so the parse stays
// linear in the length of every field, in every part, and the parser hears
// of no charset name outside the label table (message_charset_names.h).
[[nodiscard]] base::GObjectPtr<GMimeMessage> parse_message_structure(std::string_view bytes);

// A whole message made ready for the parser when its body is wanted:
// leading lines of blanks, which the parser refuses, are skipped (an empty
// line is not skipped: it ends a header block without fields), and every
// field of the header block longer than k_max_field_bytes is cut
// to that length, so a hostile field costs the parser no more than an
// ordinary one. `scratch` holds the bytes when they had to change.
[[nodiscard]] std::string_view message_for_body(std::string_view raw, std::string& scratch);

} // namespace tavrin::provider
