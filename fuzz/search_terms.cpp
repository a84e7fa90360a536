// What the user types into search, turned into a full-text expression and
// run against a store. Properties: each term is one quoted string holding
// no separator (white space or NUL) and only doubled quotes, the expression
// is the terms joined by AND, and the full-text engine accepts every
// expression made from well-formed text (the page sends nothing else).

#include "storage/search_terms.h"

#include "base/utf8.h"
#include "fuzz_support.h"
#include "provider/charset_decode.h"
#include "storage/sync_store.h"

namespace {

using namespace tavrin;
using fuzz::require;

// A few stored messages to search.
storage::MailStore& search_store()
{
    static storage::MailStore& store = []() -> storage::MailStore& {
        storage::MailStore& scratch = fuzz::scratch_store();
        std::vector<provider::Header> headers;
        for (char const* subject : { "budget review", "say \"hi\" there", "caf\xC3\xA9 NEAR AND" }) {
            headers.push_back(fuzz::inbox_header(static_cast<std::uint32_t>(headers.size() + 1)));
            headers.back().subject = subject;
        }
        fuzz::store_first_batch(scratch, std::move(headers));
        return scratch;
    }();
    return store;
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
    for (std::string const& term : storage::quote_search_terms(typed)) {
        require_term(term);
        if (!expected.empty())
            expected += " AND ";
        expected += term;
    }
    require(storage::search_expression(typed) == expected, "the expression is the terms joined by AND");

    std::string const query = provider::well_formed_utf8(typed);
    require(
        storage::search_headers(search_store(), fuzz::k_account, query, 10).has_value(), "the engine takes the query");
    return 0;
}
