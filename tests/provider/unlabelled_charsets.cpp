/*
 * Finds the encoded words in a header text whose charset name the charset table does not accept as
 * a label. It can either report whether any such word exists or rewrite each such charset into a
 * numbered name. Both public functions walk header_words, keep only the words charset_of accepts,
 * and skip those whose name is_charset_label accepts. The rewrite copies the text piece by piece,
 * tracks how far it has copied, and numbers names by first appearance after lowering ASCII
 * letters.
 */
#include "unlabelled_charsets.h"

#include "provider/charset_decode.h"
#include "provider/header_words.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tavrin::provider::testing {
namespace {

// begin is an offset into the whole text, and size spans the charset together with any language
// part. name stops before '*', so it can be shorter than size.
struct CharsetText {
    std::size_t begin = 0;
    std::size_t size = 0;
    std::string_view name;
};

// Where a closed word's charset stands, when the library takes the word as
// an encoded word: "=?" charset "?" B or Q "?" text "?=", at least 7 bytes,
// the charset neither empty nor opening with a language.
std::optional<CharsetText> charset_of(std::string_view text, HeaderWord const& word)
{
    std::string_view const whole = text.substr(word.begin, word.end - word.begin);
    // Index 2 is the first byte after the opening pair, so '?' there means an empty charset and
    // '*' means a language with no charset.
    if (word.form != WordForm::Closed || whole.size() < 7 || whole[2] == '?' || whole[2] == '*') {
        return std::nullopt;
    }
    std::size_t const question = whole.find('?', 2);
    // question ends the charset. The next byte must be B, b, Q or q, the one after it '?', and the
    // encoded text, which starts at question + 3, may be empty but must not run into the closing
    // two bytes. For "=?utf-8?Q?a?=" (13 bytes), question is 7 and 10 <= 11 passes.
    if (question == std::string_view::npos || word.begin + question + 2 >= text.size()
        || text[word.begin + question + 2] != '?'
        || std::string_view { "BbQq" }.find(whole[question + 1]) == std::string_view::npos
        || question + 3 > whole.size() - 2) {
        return std::nullopt;
    }
    std::string_view const charset = whole.substr(2, question - 2);
    // The span covers the language too: for "=?utf-8*en?Q?a?=", size is 8 but name is "utf-8".
    return CharsetText { word.begin + 2, charset.size(), charset.substr(0, charset.find('*')) };
}

// Lowers only ASCII A to Z and leaves every other byte as it is, whatever the locale.
std::string lower(std::string_view name)
{
    std::string text { name };
    std::ranges::transform(
        text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

} // namespace

std::string with_unconvertible_charsets(std::string_view text)
{
    std::vector<std::string> names;
    std::string replaced;
    std::size_t copied = 0;
    for (HeaderWord const& word : header_words(text)) {
        auto const charset = charset_of(text, word);
        if (!charset || is_charset_label(charset->name)) {
            continue;
        }
        auto const known = std::ranges::find(names, lower(charset->name));
        // The index is taken before push_back, so for a new name it equals names.size(), the slot
        // the name is about to fill. With "X" then "x", both become zz-unconvertible-0.
        auto const index = static_cast<std::size_t>(known - names.begin());
        if (known == names.end()) {
            names.push_back(lower(charset->name));
        }
        replaced.append(text.substr(copied, charset->begin - copied));
        replaced.append("zz-unconvertible-" + std::to_string(index));
        // Skips the whole span, language included, so the next piece resumes at the '?' after the
        // charset.
        copied = charset->begin + charset->size;
    }
    replaced.append(text.substr(copied));
    return replaced;
}

bool holds_unlabelled_charset(std::string_view text)
{
    return std::ranges::any_of(header_words(text), [&](HeaderWord const& word) {
        auto const charset = charset_of(text, word);
        return charset && !is_charset_label(charset->name);
    });
}

} // namespace tavrin::provider::testing
