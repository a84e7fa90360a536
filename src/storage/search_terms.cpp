#include "storage/search_terms.h"

#include "base/try.h"
#include "base/utf8.h"

#include <unordered_set>

namespace tavrin::storage {

namespace {

// NOTE: the full-text engine reads its expression as a C string, so a NUL
// inside a quoted term would end the expression there and leave the quote
// open. It separates terms like white space instead.
bool separates_terms(char32_t code_point)
{
    return code_point == U'\0' || base::is_unicode_white_space(code_point);
}

// Walks the text once, handing each run between separators to `on_term`
// and each character to `on_character`; stops as soon as either answers
// false. Malformed bytes are not separators: they stay inside their term,
// one character each.
template<typename OnTerm, typename OnCharacter>
void scan_terms(std::string_view text, OnTerm&& on_term, OnCharacter&& on_character)
{
    std::size_t piece_start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        if (!on_character()) {
            return;
        }
        auto const decoded = base::decode_utf8(text.substr(at));
        if (!decoded || !separates_terms(decoded->code_point)) {
            at += decoded ? decoded->length : 1;
            continue;
        }
        if (at > piece_start && !on_term(text.substr(piece_start, at - piece_start))) {
            return;
        }
        at += decoded->length;
        piece_start = at;
    }
    if (at > piece_start) {
        on_term(text.substr(piece_start, at - piece_start));
    }
}

// The runs of the text between separators, in order.
std::vector<std::string_view> split_into_terms(std::string_view text)
{
    std::vector<std::string_view> pieces;
    scan_terms(
        text,
        [&](std::string_view piece) {
            pieces.push_back(piece);
            return true;
        },
        [] { return true; });
    return pieces;
}

// The piece as one quoted string of the full-text syntax: wrapped in double
// quotes, each double quote inside doubled.
std::string quoted(std::string_view piece)
{
    std::string term;
    term.reserve(piece.size() + 2);
    term.push_back('"');
    for (char const c : piece) {
        term.push_back(c);
        if (c == '"') {
            term.push_back('"');
        }
    }
    term.push_back('"');
    return term;
}

} // namespace

bool search_query_fits(std::string_view query)
{
    // A character takes at most four bytes: a longer text cannot fit, and
    // is refused without reading it.
    constexpr std::size_t k_max_bytes = 4 * k_max_search_characters;
    if (query.size() > k_max_bytes) {
        return false;
    }
    std::size_t characters = 0;
    std::size_t terms = 0;
    bool fits = true;
    scan_terms(
        query,
        [&](std::string_view) {
            fits = ++terms <= k_max_search_terms;
            return fits;
        },
        [&] {
            fits = ++characters <= k_max_search_characters;
            return fits;
        });
    return fits;
}

std::vector<std::string> quote_search_terms(std::string_view query)
{
    std::vector<std::string> terms;
    for (std::string_view const piece : split_into_terms(query)) {
        terms.push_back(quoted(piece));
    }
    return terms;
}

StorageResult<std::string> search_expression(std::string_view query, TermTokens const& tokens)
{
    constexpr std::string_view k_separator = " AND ";
    // NOTE: an AND of one phrase twice matches exactly what the phrase
    // matches alone, yet each copy multiplies the engine's cost (its ranking
    // merges every phrase's matches in each message): one word spelt as
    // many ways as there may be terms, all of them the same word to the
    // engine, would otherwise take seconds.
    std::string expression;
    std::unordered_set<std::string> joined;
    for (std::string_view const piece : split_into_terms(query)) {
        std::string const found = TRY(tokens(piece));
        // A term without tokens is the same only as the same text.
        std::string key = found.empty() ? "text:" + std::string { piece } : "tokens:" + found;
        if (!joined.insert(std::move(key)).second) {
            continue;
        }
        if (!expression.empty()) {
            expression += k_separator;
        }
        expression += quoted(piece);
    }
    return expression;
}

} // namespace tavrin::storage
