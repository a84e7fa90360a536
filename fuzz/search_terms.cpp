// What the user types into search, turned into a full-text expression and
// run against a store. Properties: each term is one quoted string holding
// no separator (white space or NUL) and only doubled quotes; the expression
// is some of the terms, in their order, each text once, joined by AND; it
// matches exactly what the AND of every term matches (a term is left out
// only when the engine reads it as one kept); the full-text engine accepts
// every expression made from well-formed text within the bounds of a query
// (the page sends nothing else), and a query past them is refused.

#include "storage/search_terms.h"

#include "base/utf8.h"
#include "fuzz_support.h"
#include "provider/charset_decode.h"
#include "storage/search_tokenizer.h"
#include "storage/sync_store.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace tavrin;
using fuzz::require;

// A few stored messages to search.
storage::MailStore& search_store()
{
    static storage::MailStore& store = []() -> storage::MailStore& {
        storage::MailStore& scratch = fuzz::scratch_store();
        std::vector<mail::Header> headers;
        for (char const* subject : { "budget review", "say \"hi\" there", "caf\xC3\xA9 NEAR AND", "Cafe e-mail",
                 "email Stra\xC3\x9F"
                 "e" }) {
            headers.push_back(fuzz::inbox_header(static_cast<std::uint32_t>(headers.size() + 1)));
            headers.back().subject = subject;
        }
        fuzz::store_first_batch(scratch, std::move(headers));
        return scratch;
    }();
    return store;
}

// The full-text rows `expression` matches, in rowid order.
std::vector<std::int64_t> matched_rows(std::string const& expression)
{
    std::vector<std::int64_t> rows;
    auto statement = search_store().query("SELECT rowid FROM search WHERE search MATCH ? ORDER BY rowid", expression);
    require(statement.has_value(), "the engine takes the expression");
    while (true) {
        auto const row = statement->step();
        require(row.has_value(), "the engine runs the expression");
        if (!*row) {
            return rows;
        }
        rows.push_back(statement->integer(0).value_or(-1));
    }
}

// The terms of `expression`, which holds quoted terms joined by " AND ".
std::vector<std::string> expression_terms(std::string_view expression)
{
    std::vector<std::string> terms;
    constexpr std::string_view k_separator = " AND ";
    while (!expression.empty()) {
        // A quote inside a term is doubled, so the term ends at the first
        // quote followed by something other than a quote.
        std::size_t end = 1;
        while (end < expression.size()
            && !(expression[end] == '"' && (end + 1 == expression.size() || expression[end + 1] != '"'))) {
            end += expression[end] == '"' ? 2 : 1;
        }
        terms.emplace_back(expression.substr(0, end + 1));
        expression.remove_prefix(std::min(expression.size(), end + 1 + k_separator.size()));
    }
    return terms;
}

void require_term(std::string_view term)
{
    require(term.size() >= 3 && term.front() == '"' && term.back() == '"', "a term is one non-empty quoted string");
    std::string_view const inner = term.substr(1, term.size() - 2);
    require(inner.find('\0') == std::string_view::npos, "a term holds no NUL");
    require(!base::contains_unicode_white_space(inner), "a term holds no white space");
    for (std::size_t at = inner.find('"'); at != std::string_view::npos; at = inner.find('"', at + 2)) {
        require(at + 1 < inner.size() && inner[at + 1] == '"', "quotes inside a term are doubled");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const typed = fuzz::as_text(data, size);
    auto const terms = storage::quote_search_terms(typed);
    for (std::string const& term : terms) {
        require_term(term);
    }
    static auto const tokenizer = storage::SearchTokenizer::open(search_store());
    require(tokenizer.has_value(), "the table's tokenizer opens");
    storage::TermTokens const tokens = [](std::string_view term) {
        return tokenizer->tokens(term);
    };
    auto const expression = storage::search_expression(typed, tokens);
    require(expression.has_value(), "every term can be read");
    require(expression->empty() == terms.empty(), "the expression is empty only without terms");
    // Some of the terms, in their order, each text once.
    auto const kept = expression_terms(*expression);
    auto next = terms.begin();
    for (std::string const& term : kept) {
        next = std::find(next, terms.end(), term);
        require(next != terms.end(), "the expression keeps terms of the query in their order");
        require(std::find(terms.begin(), next, term) == next, "a term is kept where it first appears");
        ++next;
    }

    std::string const query = provider::well_formed_utf8(typed);
    auto const found = storage::search_headers(search_store(), fuzz::k_account, query, 10);
    if (!storage::search_query_fits(query)) {
        require(
            !found && found.error().kind == storage::StorageErrorKind::Refused, "a query past the bounds is refused");
        return 0;
    }
    require(found.has_value(), "the engine takes a query within the bounds");
    auto const joined = storage::search_expression(query, tokens);
    require(joined.has_value(), "every well-formed term can be read");
    if (joined->empty()) {
        return 0;
    }
    std::string every_term;
    for (std::string const& term : storage::quote_search_terms(query)) {
        every_term += (every_term.empty() ? "" : " AND ") + term;
    }
    require(matched_rows(*joined) == matched_rows(every_term), "the terms left out change nothing that matches");
    return 0;
}
