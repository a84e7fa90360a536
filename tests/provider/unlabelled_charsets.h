#pragma once
// Encoded words whose charset name is not a label of the table in
// charset_decode.h: the reader reads them as words of a charset the MIME
// library cannot convert from, so the library's own reading of a text is
// compared only once such names are ones it cannot convert from either.

#include <string>
#include <string_view>

namespace tavrin::provider::testing {

// The text with the charset of every encoded word whose name is not a
// label replaced by a name no converter knows, one per name (letters
// compared without regard to case), language dropped.
[[nodiscard]] std::string with_unconvertible_charsets(std::string_view text);

// Whether the text holds an encoded word whose charset name is not a label.
[[nodiscard]] bool holds_unlabelled_charset(std::string_view text);

} // namespace tavrin::provider::testing
