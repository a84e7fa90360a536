#pragma once
// Turns what the user typed into full-text terms that can only ever be
// matched as text: each term becomes one quoted string, so characters the
// full-text syntax treats as operators lose that meaning.
//
// A query is bounded before it is split, since search runs on the window's
// thread: the engine's cost grows with the square of the number of terms
// (its ranking merges every term's matches in each matching message, and
// its parser copies the terms joined so far at each AND) and with every
// word inside a term. A query past either bound is refused whole, never
// cut: a shortened search would answer something the user did not ask.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::storage {

// Room for a pasted subject line and for more words than a search needs:
// every term must match, so each one past a few narrows little further.
// From 100,000 messages the sixteen commonest words together take a third
// of a second; the costliest query within the bounds, one word spelt
// sixteen ways that the engine takes for the same word, under two seconds.
inline constexpr std::size_t k_max_search_characters = 256;
inline constexpr std::size_t k_max_search_terms = 16;

// Whether `query` has at most k_max_search_characters characters (a
// malformed byte counts as one) and at most k_max_search_terms terms.
// Reads no further than it must to tell.
[[nodiscard]] bool search_query_fits(std::string_view query);

// Splits on Unicode White_Space and NUL, doubles every double quote and
// wraps each term in double quotes; keeps the terms' order.
[[nodiscard]] std::vector<std::string> quote_search_terms(std::string_view query);

// The quoted terms joined with " AND ": every term must match. A term equal
// to an earlier one but for the case of ASCII letters is left out, since it
// matches nothing else. Empty when the query holds nothing but white space
// and NUL.
[[nodiscard]] std::string search_expression(std::string_view query);

} // namespace tavrin::storage
