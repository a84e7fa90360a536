#pragma once
// Internal to the provider: finding header fields in a message's header
// block without building a message. The block is split into fields exactly
// as the MIME parser splits a message's header block (same field names,
// same raw values, same blocks refused), so that reading a field here gives
// what the parser's header list would give, at a cost linear in the block.
//
// Except where a line outgrows the parser's 4 KiB read buffer, which this
// reader does not have; it reads those lines as they stand:
// - a field name scan (to the colon, or to the byte that makes it no name)
//   of about 4 KiB, such as "Subject", 5,000 blanks and ": hi": the parser
//   refuses the block or ends it there; here the field reads "hi", as the
//   mail server returns it;
// - "From " lines before the first field that run past the first 4 KiB:
//   the parser glues the cut-off end onto the next field, which is lost;
//   here the lines are passed over and the next field is read.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavrin::provider {

// The raw value of the first field of each of `names` (names compared
// without regard to ASCII case), in the order of `names`; nothing for a name
// no field carries. A raw value is everything after the colon, folded lines
// and line ends included, up to a NUL byte if the value holds one. Nothing at all when the block cannot be read as
// header fields: its first line is neither a field nor a "From " line, or it ends in the middle of a field name.
[[nodiscard]] std::optional<std::vector<std::optional<std::string_view>>> find_first_fields(
    std::string_view block, std::span<std::string_view const> names);

} // namespace tavrin::provider
