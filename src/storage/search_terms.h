#pragma once
// Turns what the user typed into full-text terms that can only ever be
// matched as text: each term becomes one quoted string, so characters the
// full-text syntax treats as operators lose that meaning.

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::storage {

// Splits on Unicode White_Space and NUL, doubles every double quote and
// wraps each term in double quotes; keeps the terms' order.
[[nodiscard]] std::vector<std::string> quote_search_terms(std::string_view query);

// The quoted terms joined with " AND ": every term must match. Empty when the
// query holds nothing but white space and NUL.
[[nodiscard]] std::string search_expression(std::string_view query);

} // namespace tavrin::storage
