#include "base/glib_owned.h"
#include "provider/gmime_library.h"
#include "provider/header_fields.h"
#include "provider/header_fields_text.h"
#include "provider/header_words.h"
#include "support/file_contents.h"
#include "unlabelled_charsets.h"

#include <algorithm>
#include <filesystem>
#include <gmime/gmime.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace tavrin::provider {
namespace {

// The word finder as it was before it ran in one pass: every opening
// searched for its close from where it stood, to the end of the text when
// there was none. Kept only as the reference the one-pass finder must match.
namespace quadratic {

bool is_line_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char at(std::string_view text, std::size_t i)
{
    return i < text.size() ? text[i] : '\0';
}

HeaderWord word_at(std::string_view text, std::size_t begin)
{
    std::size_t i = begin;
    WordForm form = WordForm::Plain;
    if (text.substr(i).starts_with("=?")) {
        i += 2;
        while (i < text.size() && text[i] != '?') {
            ++i;
        }
        char const kind = at(text, i + 1);
        bool const encoding_ok = at(text, i) == '?' && kind != '\0'
            && std::string_view { "BbQq" }.find(kind) != std::string_view::npos && at(text, i + 2) == '?';
        if (encoding_ok) {
            std::size_t const close = text.find("?=", i + 3);
            if (close != std::string_view::npos) {
                return { begin, close + 2, WordForm::Closed };
            }
            form = WordForm::Unclosed;
            i = begin + 2;
        }
    }
    while (i < text.size() && !is_line_white_space(text[i]) && !text.substr(i).starts_with("=?")) {
        ++i;
    }
    return { begin, i, form };
}

std::vector<HeaderWord> words(std::string_view text)
{
    std::vector<HeaderWord> found;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_line_white_space(text[i])) {
            ++i;
        }
        if (i == text.size()) {
            break;
        }
        found.push_back(word_at(text, i));
        i = found.back().end;
    }
    return found;
}

} // namespace quadratic

// The library's decoder on the whole text in one call, as every value was
// decoded before.
std::string library_on_the_whole(std::string const& text)
{
    ensure_gmime_ready();
    base::GCharPtr const decoded(g_mime_utils_header_decode_text(nullptr, text.c_str()));
    return decoded ? std::string { decoded.get() } : std::string {};
}

// Words of a charset name outside the label table are read as the library
// reads a name it cannot convert from.
void expect_same_as_before(std::string const& text)
{
    EXPECT_EQ(header_words(text), quadratic::words(text));
    EXPECT_EQ(decode_encoded_words(text), library_on_the_whole(testing::with_unconvertible_charsets(text)));
}

struct TextCase {
    char const* name;
    std::string text;
};

std::string repeated(std::string_view piece, std::size_t bytes)
{
    std::string text;
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

TEST(HeaderWords, FindAndDecodeAsTheLibraryDoesInTheShapesThatMatter)
{
    std::vector<TextCase> const rows {
        // Long enough to be handed to the library in several pieces, each
        // cut where an opening ends, never inside a character.
        { "many unclosed openings ending in UTF-8", repeated("=?a?B?x \xC3\xA9=?a?B?\xC3\xA9 ", 3000) },
        { "many unclosed openings with Latin-1", repeated("=?a?Q?\xE9\xE9=?a?B?x\t", 3000) },
        { "closed words, then many unclosed openings", "=?utf-8?B?w6k=?= " + repeated("=?a?B?\xC3\xA9=?", 3000) },
        { "closed words", "=?utf-8?Q?caf=C3=A9?= =?utf-8?B?w6k=?= end" },
        { "unclosed openings only", "=?a?B?x=?a?B?x=?a?Q?y" },
        { "unclosed openings apart", "=?a?B?x =?a?B?x\t=?a?q?y" },
        { "unclosed after a closed word", "=?utf-8?B?w6k=?= =?utf-8?B?w6k" },
        { "closed word after unclosed ones is found", "=?a?B?x =?utf-8?Q?a?=" },
        { "closed words between unclosed ones", "=?a?B?x =?utf-8?Q?a?= =?utf-8?Q?b?= =?a?B?y z" },
        { "an opening that cannot close runs to the next opening", "=?a b=?B?Q?x" },
        { "charset without question mark", "=?abc def ghi" },
        { "bad encoding letter", "=?utf-8?X?abc?= =?a?B?x" },
        { "raw 8-bit words", "caf\xE9 =?a?B?x\xE9 \xC3\xA9=?a?B?y" },
        { "unclosed 8-bit opening", "=?a?B?\xE9\xE9 x" },
        { "a NUL decoded before an unclosed opening ends the text", "=?iso-8859-1?Q?a=00b?= c =?a?B?x d" },
        { "a NUL decoded after it", "=?a?B?x c =?iso-8859-1?Q?a=00b?= d" },
        { "a NUL in UTF-8 becomes a question mark", "=?utf-8?B?YQBi?= =?a?B?x" },
        { "run of padded words by an unclosed one", "=?utf-8?B?YQ==?= =?utf-8?B?Yg==?= =?utf-8?B?Yw" },
        { "overlapping marks", "=?=?=?B?=?Q?=?" },
        { "close mark inside a plain word", "abc?=def =?a?B?x" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        expect_same_as_before(row.text);
    }
}

// The library's own call costs the square of the unclosed openings, and a
// seed holds 60,000 bytes of them; 8 KiB of each text shows every shape.
constexpr std::size_t k_compared_bytes = 8192;

// Every seed that reaches the header reader, whole and line by line.
TEST(HeaderWords, FindAndDecodeAsBeforeOverTheCorpora)
{
    std::size_t texts = 0;
    for (char const* corpus : { "header_fields", "plain_text", "imap_answers" }) {
        for (auto const& entry :
            std::filesystem::directory_iterator(std::filesystem::path(TAVRIN_FUZZ_CORPUS_DIR) / corpus)) {
            std::string bytes = test_files::read_file(entry.path());
            bytes = bytes.substr(0, bytes.find('\0'));
            SCOPED_TRACE(entry.path().filename().string());
            expect_same_as_before(bytes.substr(0, k_compared_bytes));
            std::size_t line_begin = 0;
            for (int line = 0; line < 200 && line_begin < bytes.size(); ++line) {
                std::size_t const line_end = std::min(bytes.find('\n', line_begin), bytes.size());
                expect_same_as_before(bytes.substr(line_begin, std::min(line_end - line_begin, k_compared_bytes)));
                line_begin = line_end + 1;
            }
            ++texts;
        }
    }
    EXPECT_GT(texts, 0u) << "no corpus under " << TAVRIN_FUZZ_CORPUS_DIR;
}

// Random texts built from the pieces the tokenizer turns on, openings most
// of all.
TEST(HeaderWords, FindAndDecodeAsBeforeOnRandomTexts)
{
    std::vector<std::string> const pieces { "=?", "?=", "?", "=", "=?a?B?x", "=?a?Q?", "=?utf-8?B?", "=?utf-8?Q?",
        "=?iso-8859-1?Q?", "?B?", "?q?", "w6k=", "YQ==", "=00", "=C3=A9", "a", "B", "Q", " ", "\t", "  ", "\xE9",
        "\xC3\xA9", "*", "x" };
    std::mt19937 random(20260412);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 40);
    // Every tenth text long enough to be handed to the library in several
    // pieces.
    std::uniform_int_distribution<int> long_length(100, 600);
    for (int round = 0; round < 10000; ++round) {
        std::string text;
        for (int n = round % 10 == 0 ? long_length(random) : length(random); n > 0; --n) {
            text += pieces[pick(random)];
        }
        SCOPED_TRACE(::testing::PrintToString(text));
        expect_same_as_before(text);
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

// 64 KiB of openings that never close: read in one pass, each kept as the
// plain word it is.
TEST(ReadHeaderFields, KeepsAValueOfUnclosedOpeningsAsItStands)
{
    std::string hostile;
    while (hostile.size() < k_max_field_bytes - 16) {
        hostile += "=?a?B?x";
    }
    std::string section;
    for (char const* name : { "Subject", "From", "Date", "Message-ID", "References", "In-Reply-To" }) {
        section += std::string(name) + ": " + hostile + "\r\n";
    }
    auto const fields = read_header_fields(section + "\r\n");
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->subject, hostile);
    EXPECT_EQ(fields->from, hostile);
    EXPECT_EQ(fields->date, hostile);
    EXPECT_EQ(fields->message_id, hostile);
}

} // namespace
} // namespace tavrin::provider
