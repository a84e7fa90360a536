#pragma once
// Small text helpers over UTF-8: trimming Unicode white space and cutting
// a text after a number of characters.

#include <string_view>

namespace tavrin::base {

// The text without Unicode White_Space at either end. The text is UTF-8;
// bytes that are not valid UTF-8 count as non-space.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// The first max_chars Unicode characters of a UTF-8 text (a byte that is not
// valid UTF-8 counts as one character).
[[nodiscard]] std::string_view first_chars(std::string_view text, std::size_t max_chars);

} // namespace tavrin::base
