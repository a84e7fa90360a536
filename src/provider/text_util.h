#pragma once
// Small text helpers the provider's rules are written in.

#include <string_view>

namespace tavrin::provider {

// True for the Unicode White_Space characters.
[[nodiscard]] bool is_unicode_white_space(char32_t c);

// The text without Unicode White_Space at either end. The text is UTF-8;
// bytes that are not valid UTF-8 count as non-space.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// The first max_chars Unicode characters of a UTF-8 text (a byte that is not
// valid UTF-8 counts as one character).
[[nodiscard]] std::string_view first_chars(std::string_view text, std::size_t max_chars);

} // namespace tavrin::provider
