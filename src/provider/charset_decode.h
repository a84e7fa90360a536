#pragma once
// Turns the bytes of a text part into UTF-8 the way web-era mail readers
// do: the charset label is looked up in the WHATWG Encoding Standard's label
// table (UTF-7 is known too), a byte-order mark decides over the label,
// malformed bytes become U+FFFD, and a label nobody knows reads as Latin-1.
// Never fails.

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::provider {

[[nodiscard]] std::string decode_charset(std::string_view bytes, std::string_view label);

// Whether the name, letters compared without regard to case and nothing
// trimmed, is one of the labels above. Only such names, a bounded set, are
// ever handed to the MIME library, which keeps every charset name it is
// asked about for the life of the process.
[[nodiscard]] bool is_charset_label(std::string_view name);

// Every label of the table, in lower case.
[[nodiscard]] std::vector<std::string_view> charset_labels();

// The bytes as well-formed UTF-8: each maximal ill-formed subsequence (a
// stray byte, a sequence cut short, an overlong form, a surrogate, anything
// above U+10FFFF including the old 5- and 6-byte forms) becomes one U+FFFD.
// Every text a server sends goes through this before it is kept, so the
// store, which refuses ill-formed text, never sees it.
[[nodiscard]] std::string well_formed_utf8(std::string_view bytes);

} // namespace tavrin::provider
