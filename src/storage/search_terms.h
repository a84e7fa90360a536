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

#include "storage/storage_error.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::storage {

// Room for a pasted subject line and for more words than a search needs:
// every term must match, so each one past a few narrows little further.
// From 100,000 messages the sixteen commonest words together take a third
// of a second.
inline constexpr std::size_t k_max_search_characters = 256;
inline constexpr std::size_t k_max_search_terms = 16;

// Whether `query` has at most k_max_search_characters characters (a
// malformed byte counts as one) and at most k_max_search_terms terms.
// Reads no further than it must to tell.
[[nodiscard]] bool search_query_fits(std::string_view query);

// Splits on Unicode White_Space and NUL, doubles every double quote and
// wraps each term in double quotes; keeps the terms' order.
[[nodiscard]] std::vector<std::string> quote_search_terms(std::string_view query);

// How the full-text engine reads one term (the text between its quotes):
// its tokens as one text, equal for two terms exactly when their tokens
// are; empty when the term holds none (SearchTokenizer::tokens).
using TermTokens = std::function<StorageResult<std::string>(std::string_view term)>;

// The quoted terms joined with " AND ": every term must match. A term whose
// tokens equal an earlier term's is left out: it is the same phrase to the
// engine and matches nothing else. A term without tokens is left out only
// after the same text. Empty when the query holds nothing but white space
// and NUL.
[[nodiscard]] StorageResult<std::string> search_expression(std::string_view query, TermTokens const& tokens);

} // namespace tavrin::storage
