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

} // namespace tavrin::provider
