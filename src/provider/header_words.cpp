#include "provider/header_words.h"

namespace tavrin::provider {
namespace {

bool is_line_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char at(std::string_view text, std::size_t i)
{
    return i < text.size() ? text[i] : '\0';
}

class WordScanner {
public:
    explicit WordScanner(std::string_view text)
        : m_text(text)
        , m_last_close(text.rfind("?="))
    {
    }

    // Where the library's tokenizer ends the word that starts at `begin`:
    // an encoded word runs to its "?=", white space included; any other
    // word ends at white space or where an encoded word may start.
    [[nodiscard]] HeaderWord word_at(std::size_t begin) const
    {
        std::size_t i = begin;
        WordForm form = WordForm::Plain;
        if (m_text.substr(i).starts_with("=?")) {
            i += 2;
            while (i < m_text.size() && m_text[i] != '?') {
                ++i;
            }
            char const kind = at(m_text, i + 1);
            bool const encoding_ok = at(m_text, i) == '?' && kind != '\0'
                && std::string_view { "BbQq" }.find(kind) != std::string_view::npos && at(m_text, i + 2) == '?';
            if (encoding_ok) {
                if (close_follows(i + 3)) {
                    return { begin, m_text.find("?=", i + 3) + 2, WordForm::Closed };
                }
                form = WordForm::Unclosed;
                i = begin + 2;
            }
        }
        while (i < m_text.size() && !is_line_white_space(m_text[i]) && !m_text.substr(i).starts_with("=?")) {
            ++i;
        }
        return { begin, i, form };
    }

private:
    // Whether a "?=" starts at or after `from`. No search for one runs past
    // the last: the search that would fail is never started, and the one
    // that is started ends the word where it stops.
    [[nodiscard]] bool close_follows(std::size_t from) const
    {
        return m_last_close != std::string_view::npos && m_last_close >= from;
    }

    std::string_view m_text;
    std::size_t m_last_close;
};

} // namespace

std::vector<HeaderWord> header_words(std::string_view text)
{
    WordScanner const scanner(text);
    std::vector<HeaderWord> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_line_white_space(text[i])) {
            ++i;
        }
        if (i == text.size()) {
            break;
        }
        HeaderWord const word = scanner.word_at(i);
        words.push_back(word);
        i = word.end;
    }
    return words;
}

} // namespace tavrin::provider
