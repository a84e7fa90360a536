/*
 * Tests how a typed query becomes a full-text expression. quote_search_terms splits on ASCII and
 * Unicode white space and on NUL, wraps each term in double quotes and doubles any quote inside
 * it. search_expression joins the terms with AND and drops a term that the store's tokenizer reads
 * as the same words as an earlier term; a term with no words is dropped only for identical text.
 * search_query_fits bounds both characters and terms, and a failing tokenizer fails the whole
 * expression.
 */
#include "storage/search_terms.h"
#include "storage/search_tokenizer.h"
#include "store_test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::storage {
namespace {

// terms keeps every quoted term in order, repeats included; only expression drops repeats.
struct QuoteCase {
    char const* name;
    std::string query;
    std::vector<std::string> terms;
    std::string expression;
};

// For example, "say\"hi" becomes "say""hi" inside quotes. U+200B does not split a term, while
// U+00A0 and U+3000 do. "budget Budget q3 BUDGET" keeps four terms but joins only "budget" AND
// "q3", because the tokenizer folds ASCII case.
std::vector<QuoteCase> const k_quote_cases {
    { "empty", "", {}, "" },
    { "only ascii white space", " \t\n\v\f\r ", {}, "" },
    { "only unicode white space", "\u00a0\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000", {}, "" },
    { "one word", "budget", { "\"budget\"" }, "\"budget\"" },
    { "runs of blanks make no empty terms", "  budget  \"q3 ", { "\"budget\"", "\"\"\"q3\"" },
        "\"budget\" AND \"\"\"q3\"" },
    { "quote inside a word is doubled", "say\"hi", { "\"say\"\"hi\"" }, "\"say\"\"hi\"" },
    { "no-break and ideographic spaces split", "a\u00a0b\u3000c", { "\"a\"", "\"b\"", "\"c\"" },
        "\"a\" AND \"b\" AND \"c\"" },
    { "zero width space is not white space", "a\u200bb", { "\"a\u200bb\"" }, "\"a\u200bb\"" },
    { "operators stay text", "-x* a:b (c) OR NEAR", { "\"-x*\"", "\"a:b\"", "\"(c)\"", "\"OR\"", "\"NEAR\"" },
        "\"-x*\" AND \"a:b\" AND \"(c)\" AND \"OR\" AND \"NEAR\"" },
    { "invalid utf-8 is kept as text", "a\xc2 b\xe2\x80", { "\"a\xc2\"", "\"b\xe2\x80\"" },
        "\"a\xc2\" AND \"b\xe2\x80\"" },
    { "nul separates terms", std::string("budget\0q3", 9), { "\"budget\"", "\"q3\"" }, "\"budget\" AND \"q3\"" },
    { "only nul and blanks", std::string("\0 \0", 3), {}, "" },
    { "nul after a quote", std::string("say\"\0hi\"", 8), { "\"say\"\"\"", "\"hi\"\"\"" },
        "\"say\"\"\" AND \"hi\"\"\"" },
    { "a term repeated in any ascii case is joined once", "budget Budget q3 BUDGET",
        { "\"budget\"", "\"Budget\"", "\"q3\"", "\"BUDGET\"" }, "\"budget\" AND \"q3\"" },
    { "non-ascii letters are kept", "Gr\u00fc\u00dfe caf\u00e9", { "\"Gr\u00fc\u00dfe\"", "\"caf\u00e9\"" },
        "\"Gr\u00fc\u00dfe\" AND \"caf\u00e9\"" },
    // What the engine reads as the same word or words, however written.
    { "a word with and without accents, in any case, is joined once", "caf\u00e9 Cafe CAF\u00c9 caf\u00e8 CAF\u00cb",
        { "\"caf\u00e9\"", "\"Cafe\"", "\"CAF\u00c9\"", "\"caf\u00e8\"", "\"CAF\u00cb\"" }, "\"caf\u00e9\"" },
    { "the same words between other separators are joined once", "e-mail E.MAIL (e_mail)",
        { "\"e-mail\"", "\"E.MAIL\"", "\"(e_mail)\"" }, "\"e-mail\"" },
    { "the same words in another order are kept", "e-mail mail-e", { "\"e-mail\"", "\"mail-e\"" },
        "\"e-mail\" AND \"mail-e\"" },
    { "words joined differently are kept", "e-mail email", { "\"e-mail\"", "\"email\"" }, "\"e-mail\" AND \"email\"" },
    { "letters the engine does not fold are kept", "Stra\u00dfe strasse", { "\"Stra\u00dfe\"", "\"strasse\"" },
        "\"Stra\u00dfe\" AND \"strasse\"" },
    { "a term without words is joined only with the same text", "-- x -- !! \"\" \"",
        { "\"--\"", "\"x\"", "\"--\"", "\"!!\"", "\"\"\"\"\"\"", "\"\"\"\"" },
        "\"--\" AND \"x\" AND \"!!\" AND \"\"\"\"\"\" AND \"\"\"\"" },
};

// Terms are joined as the full-text table of a real store reads them.
TEST(SearchTerms, QuotesAndJoinsEveryCase)
{
    test_folders::TempFolder const folder { "tavrin-terms" };
    auto store = testing::open_test_store(folder.path() / "mail.db");
    ASSERT_TRUE(store.has_value()) << store.error().message;
    auto const tokenizer = SearchTokenizer::open(*store);
    ASSERT_TRUE(tokenizer.has_value()) << tokenizer.error().message;
    // Adapts the store's tokenizer to TermTokens, so terms are compared by the tokens the
    // full-text table would produce.
    TermTokens const tokens = [&](std::string_view term) {
        return tokenizer->tokens(term);
    };
    for (QuoteCase const& c : k_quote_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quote_search_terms(c.query), c.terms);
        EXPECT_EQ(search_expression(c.query, tokens), c.expression);
    }
}

// A tokenizer that fails fails the expression: no term is dropped or kept
// on a guess.
TEST(SearchTerms, ATermThatCannotBeReadFailsTheExpression)
{
    TermTokens const failing = [](std::string_view) -> StorageResult<std::string> {
        return std::unexpected(StorageError::database(1, "cannot read"));
    };
    // A tokenizer error is passed on with its message. A blank query has no terms, so the
    // tokenizer is never called and the result is an empty expression, not an error.
    auto const expression = search_expression("budget", failing);
    ASSERT_FALSE(expression.has_value());
    EXPECT_EQ(expression.error().message, "cannot read");
    EXPECT_EQ(search_expression("  ", failing), std::string {}) << "no term, nothing to read";
}

// `count` copies of `piece`.
std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// A query fits only if its character count is within k_max_search_characters and its term count
// within k_max_search_terms. Characters are counted as code points, with each malformed byte
// counting one and white space counting too; NUL and U+3000 split terms as blanks do.
TEST(SearchTerms, QueryFitsOnlyWithinBothBounds)
{
    struct Case {
        char const* name;
        std::string query;
        bool fits;
    } const cases[] = {
        { "empty", "", true },
        { "most characters", std::string(k_max_search_characters, 'x'), true },
        { "a character more", std::string(k_max_search_characters + 1, 'x'), false },
        // Characters, not bytes: three bytes each, and four.
        { "most characters of three bytes", repeated("\u20ac", k_max_search_characters), true },
        { "most characters of four bytes", repeated("\U0001F600", k_max_search_characters), true },
        { "a four-byte character more", repeated("\U0001F600", k_max_search_characters + 1), false },
        { "malformed bytes count one each", std::string(k_max_search_characters, '\xff'), true },
        { "white space counts too", std::string(k_max_search_characters + 1, ' '), false },
        { "most terms", repeated("ab ", k_max_search_terms), true },
        { "a term more", repeated("ab ", k_max_search_terms + 1), false },
        { "nul separates terms as well", repeated(std::string_view("a\0", 2), k_max_search_terms + 1), false },
        { "a term more, however short", repeated("a\u3000", k_max_search_terms + 1), false },
        { "100 MB", std::string(100'000'000, 'x'), false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(search_query_fits(c.query), c.fits) << c.name;
    }
}

} // namespace
} // namespace tavrin::storage
