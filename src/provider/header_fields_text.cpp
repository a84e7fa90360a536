#include "provider/header_fields_text.h"

#include "base/glib_owned.h"
#include "provider/charset_decode.h"
#include "provider/gmime_library.h"
#include "provider/header_words.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gmime/gmime.h>
#include <optional>
#include <span>
#include <strings.h>
#include <vector>

namespace tavrin::provider {
namespace {

bool is_line_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value without white space at either end and without its line breaks.
std::string unfold(std::string_view raw)
{
    while (!raw.empty() && is_line_white_space(raw.front())) {
        raw.remove_prefix(1);
    }
    while (!raw.empty() && is_line_white_space(raw.back())) {
        raw.remove_suffix(1);
    }
    std::string unfolded;
    unfolded.reserve(raw.size());
    for (char const c : raw) {
        if (c != '\r' && c != '\n') {
            unfolded.push_back(c);
        }
    }
    return unfolded;
}

// One encoded word as the library's tokenizer finds it.
struct EncodedWord {
    std::size_t begin = 0;
    std::size_t end = 0;
    // The charset as written, language included; what the library is to
    // read in its place (the same when it is a label, else a stand-in);
    // and the library's canonical name of that, which decides which words
    // decode together.
    std::string_view charset_text;
    std::string_view charset_for_library;
    std::string canonical_charset;
    char encoding = 0;
    std::string_view payload;
    // Only white space stands between this word and the encoded word before
    // it, so the library decodes both as one run.
    bool follows_encoded = false;
};

char at(std::string_view text, std::size_t i)
{
    return i < text.size() ? text[i] : '\0';
}

bool is_ascii(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

// The library's test of whether a whole token is an encoded word.
std::optional<EncodedWord> read_encoded_word(std::string_view text, std::size_t begin, std::size_t end)
{
    std::string_view const word = text.substr(begin, end - begin);
    if (word.size() < 7 || !word.starts_with("=?") || !word.ends_with("?=")) {
        return std::nullopt;
    }
    if (word[2] == '?' || word[2] == '*') {
        return std::nullopt;
    }
    std::size_t const question = word.find('?', 2);
    if (question == std::string_view::npos || at(text, begin + question + 2) != '?') {
        return std::nullopt;
    }
    char const encoding = word[question + 1];
    if (encoding != 'B' && encoding != 'b' && encoding != 'Q' && encoding != 'q') {
        return std::nullopt;
    }
    std::size_t const payload_begin = question + 3;
    std::size_t const payload_end = word.size() - 2;
    if (payload_begin > payload_end) {
        return std::nullopt;
    }
    EncodedWord found;
    found.begin = begin;
    found.end = end;
    found.charset_text = word.substr(2, question - 2);
    found.encoding = encoding == 'b' || encoding == 'B' ? 'B' : 'Q';
    found.payload = word.substr(payload_begin, payload_end - payload_begin);
    return found;
}

// The charset name of a word, without its language.
std::string_view charset_name(EncodedWord const& word)
{
    return word.charset_text.substr(0, word.charset_text.find('*'));
}

// Names no label matches, as the library sees them: without regard to the
// case of ASCII letters.
bool same_unknown_name(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Stand-ins for the charset names no label matches. The library reads a
// word of any name it cannot convert from in one way, whatever the name,
// and decodes neighbouring words as one run only when their names are the
// same: two stand-ins, the same one for neighbours of the same name and
// the other for neighbours of different names, read every such word as its
// own name did, while the library hears of no name but these two.
constexpr std::array<std::string_view, 2> k_unknown_charset_stand_ins { "x-unnamed-a", "x-unnamed-b" };

// Every encoded word of the text, each with the charset the library is to
// read: its own when it is a label, else a stand-in. The library is asked
// for the canonical name of labels only; a stand-in is its own.
std::vector<EncodedWord> encoded_words(std::string_view text)
{
    std::vector<EncodedWord> words;
    bool previous_encoded = false;
    // The stand-in of the encoded word before, or none when it had a label.
    constexpr std::size_t k_none = k_unknown_charset_stand_ins.size();
    std::size_t previous_stand_in = k_none;
    for (HeaderWord const& found : header_words(text)) {
        std::optional<EncodedWord> word = read_encoded_word(text, found.begin, found.end);
        bool const follows_encoded = previous_encoded;
        previous_encoded = word.has_value();
        if (!word) {
            continue;
        }
        word->follows_encoded = follows_encoded;
        std::string_view const name = charset_name(*word);
        bool const same_label = !words.empty() && previous_stand_in == k_none && charset_name(words.back()) == name;
        if (same_label) {
            // Mailers write a long value as many words of one charset.
            word->charset_for_library = word->charset_text;
            word->canonical_charset = words.back().canonical_charset;
        } else if (is_charset_label(name)) {
            word->charset_for_library = word->charset_text;
            word->canonical_charset = g_mime_charset_iconv_name(std::string { name }.c_str());
            previous_stand_in = k_none;
        } else {
            std::size_t stand_in = 0;
            if (word->follows_encoded && previous_stand_in != k_none) {
                bool const same = same_unknown_name(name, charset_name(words.back()));
                stand_in = same ? previous_stand_in : 1 - previous_stand_in;
            }
            word->charset_for_library = k_unknown_charset_stand_ins[stand_in];
            word->canonical_charset = word->charset_for_library;
            previous_stand_in = stand_in;
        }
        words.push_back(std::move(*word));
    }
    return words;
}

bool continues_run(EncodedWord const& word, EncodedWord const& previous)
{
    return word.follows_encoded && word.encoding == previous.encoding
        && word.canonical_charset == previous.canonical_charset;
}

struct Base64Run {
    std::string bytes;
    // The library's single stream stops at the first padding; a word after
    // a padded one would be lost.
    bool padding_before_last = false;
};

Base64Run decode_base64_run(std::span<EncodedWord const> run)
{
    Base64Run decoded;
    int state = 0;
    guint32 save = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        std::string_view const payload = run[i].payload;
        std::string chunk(payload.size() + 3, '\0');
        std::size_t const length
            = g_mime_encoding_base64_decode_step(reinterpret_cast<unsigned char const*>(payload.data()), payload.size(),
                reinterpret_cast<unsigned char*>(chunk.data()), &state, &save);
        decoded.bytes.append(chunk.data(), length);
        if (state == -1 && i + 1 < run.size()) {
            decoded.padding_before_last = true;
            state = 0;
            save = 0;
        }
    }
    return decoded;
}

std::string one_base64_word(std::string_view charset_text, std::string const& bytes)
{
    base::GCharPtr const encoded(g_base64_encode(reinterpret_cast<guchar const*>(bytes.data()), bytes.size()));
    std::string word = "=?";
    word.append(charset_text);
    word.append("?B?");
    word.append(encoded.get());
    word.append("?=");
    return word;
}

enum class Joining : std::uint8_t { PaddedBase64Runs, Nothing };

// The text as the library is to read it: every charset that is no label
// replaced by its stand-in and, when asked, every run of base64 words that
// the library would cut short replaced by one word holding the bytes of all
// of them. Everything else is left for the library exactly as it stands.
std::string library_ready(std::string text, Joining joining)
{
    if (text.find("=?") == std::string::npos) {
        return text;
    }
    std::vector<EncodedWord> const words = encoded_words(text);
    std::string ready;
    std::size_t copied = 0;
    auto copy_up_to = [&](std::size_t end) {
        ready.append(std::string_view { text }.substr(copied, end - copied));
        copied = end;
    };
    for (std::size_t first = 0; first < words.size();) {
        std::size_t last = first;
        while (last + 1 < words.size() && continues_run(words[last + 1], words[last])) {
            ++last;
        }
        std::span<EncodedWord const> const run { words.data() + first, last - first + 1 };
        first = last + 1;
        if (joining == Joining::PaddedBase64Runs && run.front().encoding == 'B' && run.size() > 1) {
            Base64Run const decoded = decode_base64_run(run);
            if (decoded.padding_before_last) {
                copy_up_to(run.front().begin);
                ready.append(one_base64_word(run.front().charset_for_library, decoded.bytes));
                copied = run.back().end;
                continue;
            }
        }
        for (EncodedWord const& word : run) {
            if (word.charset_for_library.data() != word.charset_text.data()) {
                copy_up_to(word.begin + 2);
                ready.append(word.charset_for_library);
                copied += word.charset_text.size();
            }
        }
    }
    if (copied == 0) {
        return text;
    }
    copy_up_to(text.size());
    return ready;
}

std::string library_decode(std::string const& text)
{
    base::GCharPtr const decoded(g_mime_utils_header_decode_text(nullptr, text.c_str()));
    return decoded ? std::string { decoded.get() } : std::string {};
}

struct DecodedPiece {
    std::string text;
    // The library's text ends at the first NUL an encoded word decodes to;
    // when it ended inside this piece, nothing after it counts either.
    bool cut_short = false;
};

DecodedPiece decode_piece(std::string_view piece, bool holds_encoded_words)
{
    // The library copies plain words of ASCII and the white space between
    // them as they stand.
    if (!holds_encoded_words && is_ascii(piece)) {
        return { std::string { piece }, false };
    }
    std::string const text { piece };
    DecodedPiece decoded { library_decode(text), false };
    if (holds_encoded_words) {
        // A plain word after the piece comes back behind it unless the
        // piece's text was cut short.
        decoded.cut_short = library_decode(text + " x") != decoded.text + " x";
    }
    return decoded;
}

// Unclosed openings handed to the library at once: each costs it a search
// to the end of what it is given, so a few hundred bytes keep that small
// and the calls few.
constexpr std::size_t k_unclosed_run_bytes = 256;

// What the library's decoder gives for the whole text, asked piece by
// piece so that no unclosed opening costs it a search to the end of the
// text. Every word that may decode comes before the first unclosed opening
// (its "?=" would close that one too), so that part goes in one piece; the
// rest is plain words, handed over in runs that end where an unclosed
// opening ends. Each piece is cut where the library's words begin and end,
// after a plain word, so it decodes as it does within the whole.
std::string decode_in_pieces(std::string const& text)
{
    std::vector<HeaderWord> const words = header_words(text);
    auto const first_unclosed
        = std::ranges::find_if(words, [](HeaderWord const& word) { return word.form == WordForm::Unclosed; });
    if (first_unclosed == words.end()) {
        return library_decode(text);
    }
    std::string_view const all { text };
    bool const head_holds_encoded = std::any_of(
        words.begin(), first_unclosed, [](HeaderWord const& word) { return word.form == WordForm::Closed; });
    DecodedPiece const head = decode_piece(all.substr(0, first_unclosed->begin), head_holds_encoded);
    if (head.cut_short) {
        return head.text;
    }
    std::string decoded = head.text;
    std::size_t run_begin = first_unclosed->begin;
    for (auto word = first_unclosed; word != words.end(); ++word) {
        if (word->form == WordForm::Unclosed && word->end - run_begin >= k_unclosed_run_bytes) {
            decoded.append(decode_piece(all.substr(run_begin, word->end - run_begin), false).text);
            run_begin = word->end;
        }
    }
    decoded.append(decode_piece(all.substr(run_begin), false).text);
    return decoded;
}

} // namespace

std::string decode_encoded_words(std::string const& text)
{
    ensure_gmime_ready();
    return decode_in_pieces(library_ready(text, Joining::Nothing));
}

std::string decode_header_value(std::string_view raw_value)
{
    // Finding the runs already asks the library for charset names.
    ensure_gmime_ready();
    return well_formed_utf8(decode_in_pieces(library_ready(unfold(raw_value), Joining::PaddedBase64Runs)));
}

bool library_would_lose_words(std::string_view raw_value)
{
    ensure_gmime_ready();
    std::string const unfolded = unfold(raw_value);
    return library_ready(unfolded, Joining::PaddedBase64Runs) != library_ready(unfolded, Joining::Nothing);
}

} // namespace tavrin::provider
