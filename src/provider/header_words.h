#pragma once
// Internal to the provider: the words of a header value as the MIME
// library's lenient tokenizer finds them, in one forward pass. A sender
// decides how many "=?" openings a value holds, so no opening may cost a
// search to the end of the value.

#include <cstddef>
#include <string_view>
#include <vector>

namespace tavrin::provider {

enum class WordForm {
    // Any word that does not open with "=?charset?B?" or "=?charset?Q?".
    Plain,
    // Such an opening with a "?=" after it: the word runs to that "?=",
    // white space included, and may decode as an encoded word.
    Closed,
    // Such an opening with no "?=" anywhere after it: a plain word. The
    // library's own search for the close runs to the end of the text.
    Unclosed,
};

struct HeaderWord {
    std::size_t begin = 0;
    std::size_t end = 0;
    WordForm form = WordForm::Plain;

    bool operator==(HeaderWord const&) const = default;
};

// Every word of the text in order; the white space between words belongs to
// none.
[[nodiscard]] std::vector<HeaderWord> header_words(std::string_view text);

} // namespace tavrin::provider
