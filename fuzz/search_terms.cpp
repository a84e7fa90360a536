// What the user types into search, turned into a full-text expression and
// run against a store. Properties: each term is one quoted string holding
// no separator (white space or NUL) and only doubled quotes, the expression
// is the terms joined by AND (each once, whatever the case of its ASCII
// letters), the full-text engine accepts every expression made from
// well-formed text within the bounds of a query (the page sends nothing
// else), and a query past them is refused.

#include "storage/search_terms.h"

#include "base/utf8.h"
#include "fuzz_support.h"
#include "provider/charset_decode.h"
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
        for (char const* subject : { "budget review", "say \"hi\" there", "caf\xC3\xA9 NEAR AND" }) {
            headers.push_back(fuzz::inbox_header(static_cast<std::uint32_t>(headers.size() + 1)));
            headers.back().subject = subject;
        }
        fuzz::store_first_batch(scratch, std::move(headers));
        return scratch;
    }();
    return store;
}

std::string ascii_lower(std::string text)
{
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

void require_term(std::string_view term)
{
    require(term.size() >= 3 && term.front() == '"' && term.back() == '"', "a term is one non-empty quoted string");
    std::string_view const inner = term.substr(1, term.size() - 2);
    require(inner.find('\0') == std::string_view::npos, "a term holds no NUL");
    require(!base::contains_unicode_white_space(inner), "a term holds no white space");
    for (std::size_t at = inner.find('"'); at != std::string_view::npos; at = inner.find('"', at + 2))
        require(at + 1 < inner.size() && inner[at + 1] == '"', "quotes inside a term are doubled");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const typed = fuzz::as_text(data, size);
    std::string expected;
    std::vector<std::string> joined;
    for (std::string const& term : storage::quote_search_terms(typed)) {
        require_term(term);
        auto const folded = ascii_lower(term);
        if (std::ranges::find(joined, folded) != joined.end())
            continue;
        joined.push_back(folded);
        if (!expected.empty())
            expected += " AND ";
        expected += term;
    }
    require(storage::search_expression(typed) == expected, "the expression is the distinct terms joined by AND");

    std::string const query = provider::well_formed_utf8(typed);
    auto const found = storage::search_headers(search_store(), fuzz::k_account, query, 10);
    if (storage::search_query_fits(query))
        require(found.has_value(), "the engine takes a query within the bounds");
    else
        require(
            !found && found.error().kind == storage::StorageErrorKind::Refused, "a query past the bounds is refused");
    return 0;
}
