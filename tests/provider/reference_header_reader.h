#pragma once
// The header reader the provider used before it read fields straight from
// the header block: the whole section parsed as a message by the MIME
// library, each field's value taken from its header list. Kept only as the
// reference the block reader must match.

#include "provider/header_fields.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::provider::testing {

[[nodiscard]] std::optional<HeaderFields> read_header_fields_through_message(std::string_view section);

// Where read_header_fields and the reference disagree on a section: the
// names of the fields whose values differ, or "section" when only one of
// them refuses it. A field whose raw value is longer than the bound, holds
// base64 words the library would cut short, or holds an encoded word of a
// charset name outside the label table (compared word by word in the
// tests of the decoder), is meant to differ and is left out. So is a section with a line that outgrows the library's
// 4 KiB read buffer (a field name scan of 4,000 bytes or more, or leading
// "From " lines that run past byte 4,000), and one whose unclosed "=?"
// openings would cost the library's decoder seconds: neither is compared.
[[nodiscard]] std::vector<std::string> unexpected_differences(std::string_view section);

} // namespace tavrin::provider::testing
