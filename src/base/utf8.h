#pragma once
// UTF-8 decoding and checks: the store keeps its text columns valid UTF-8
// (the engine stores any bytes as TEXT), message identifiers and search
// terms are split on Unicode white space (the White_Space property), and
// header texts are trimmed by it.

#include <cstddef>
#include <optional>
#include <string_view>

namespace tavrin::base {

[[nodiscard]] bool is_valid_utf8(std::string_view text);

// The White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
[[nodiscard]] bool is_unicode_white_space(char32_t code_point);

struct DecodedCodePoint {
    char32_t code_point;
    std::size_t length; // bytes taken from the text
};

// Decodes the code point at the start of the text; none for an empty text
// or a malformed sequence (then the caller may skip one byte).
[[nodiscard]] std::optional<DecodedCodePoint> decode_utf8(std::string_view text);

// True when any code point of the text is white space. Malformed bytes are
// not white space.
[[nodiscard]] bool contains_unicode_white_space(std::string_view text);

} // namespace tavrin::base
