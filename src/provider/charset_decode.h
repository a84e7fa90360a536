#pragma once
// Turns the bytes of a text part into UTF-8 the way web-era mail readers
// do: the charset label is looked up in the WHATWG Encoding Standard's label
// table (UTF-7 is known too), a byte-order mark decides over the label,
// malformed bytes become U+FFFD, and a label nobody knows reads as Latin-1.
// Never fails.

#include <string>
#include <string_view>

namespace tavrin::provider {

[[nodiscard]] std::string decode_charset(std::string_view bytes, std::string_view label);

// The bytes as well-formed UTF-8: each maximal ill-formed subsequence (a
// stray byte, a sequence cut short, an overlong form, a surrogate, anything
// above U+10FFFF including the old 5- and 6-byte forms) becomes one U+FFFD.
// Every text a server sends goes through this before it is kept, so the
// store, which refuses ill-formed text, never sees it.
[[nodiscard]] std::string well_formed_utf8(std::string_view bytes);

} // namespace tavrin::provider
