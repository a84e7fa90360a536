#pragma once
// Internal to the provider: turning one raw header value into the text a
// header row keeps.

#include <string>
#include <string_view>

namespace tavrin::provider {

// The raw value unfolded, its RFC 2047 encoded words decoded by the MIME
// library, and made well-formed UTF-8. Adjacent base64 words are decoded
// one by one where the library would stop at the first one's padding, so
// a text that a mailer split over several padded words keeps every word.
[[nodiscard]] std::string decode_header_value(std::string_view raw_value);

// What the MIME library's decoder gives for the whole text (no NUL in it),
// in time linear in the text however many "=?" openings it holds; the
// library's own call costs the square of the openings that never close.
// The library is asked about no charset name but the labels of
// charset_decode.h and two stand-ins for all other names, so whatever names
// a sender writes, what it keeps of them stays bounded.
[[nodiscard]] std::string decode_encoded_words(std::string const& text);

// Whether the MIME library on its own would lose words of this raw value:
// it holds a run of adjacent base64 words with padding before the last.
[[nodiscard]] bool library_would_lose_words(std::string_view raw_value);

} // namespace tavrin::provider
