#include "provider/message_charset_names.h"

#include "provider/charset_decode.h"

#include <algorithm>
#include <string_view>

namespace tavrin::provider {
namespace {

bool is_line_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Whether the parser's strict reading takes the byte into an atom, the
// only place it looks for an encoded word.
bool is_atom_byte(char c)
{
    auto const byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F && std::string_view { "()<>@,;:\\\".[]" }.find(c) == std::string_view::npos;
}

// A line break that ends a line of its own, not one that folds a field
// onto the next line: no name of a field runs across it.
bool ends_line(std::string_view text, std::size_t i)
{
    return text[i] == '\n' && (i + 1 == text.size() || !is_blank(text[i + 1]));
}

// Where a byte may be changed without changing where any line begins or
// ends: not a line break, and not the blank that folds a line.
bool keeps_lines(std::string_view text, std::size_t i)
{
    bool const line_break = text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    return !line_break && (i == 0 || text[i - 1] != '\n');
}

// Where the name of the opening at `begin` ends (its "?"), or nothing when
// a line ends first. An opening inside a name holds that "?" too, so no
// byte is looked at twice but for it.
std::size_t encoded_word_name_end(std::string_view text, std::size_t begin)
{
    for (std::size_t i = begin; i < text.size(); ++i) {
        if (text[i] == '?') {
            return i;
        }
        if (ends_line(text, i)) {
            break;
        }
    }
    return std::string_view::npos;
}

// "=?name?": the name runs to the first "?".
bool cut_encoded_word_charsets(std::string& message)
{
    bool changed = false;
    for (std::size_t opening = message.find("=?"); opening != std::string::npos;
        opening = message.find("=?", opening + 2)) {
        std::string_view const text { message };
        std::size_t const name_begin = opening + 2;
        std::size_t const name_end = encoded_word_name_end(text, name_begin);
        if (name_end == std::string_view::npos) {
            continue;
        }
        std::string_view const name = text.substr(name_begin, name_end - name_begin);
        if (name.size() < 2 || is_charset_label(name.substr(0, name.find('*')))) {
            continue;
        }
        // A second byte that no atom holds already keeps the strict reading
        // from taking the word whole; it stays, so that reading is kept. A
        // name folded over two lines is no charset the parser reads.
        std::size_t const cut = name_begin + (is_atom_byte(text[name_begin + 1]) ? 1 : 2);
        if (cut < name_end && keeps_lines(text, cut)) {
            message[cut] = '*';
            changed = true;
        }
    }
    return changed;
}

std::size_t skip_white_space(std::string_view text, std::size_t i)
{
    while (i < text.size() && is_line_white_space(text[i])) {
        ++i;
    }
    return i;
}

// A parameter section other than the first ("name*1*=") carries no charset.
bool is_later_section(std::string_view text, std::size_t star)
{
    std::size_t digits = star;
    while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9') {
        --digits;
    }
    bool const numbered = digits < star && digits > 0 && text[digits - 1] == '*';
    return numbered && text.substr(digits, star - digits).find_first_not_of('0') != std::string_view::npos;
}

// Where the charset of an encoded parameter value ends (its "'"), or where
// the search for it stopped; `found` says which. A quoted value may hold
// white space and escaped characters.
std::size_t charset_end(std::string_view text, std::size_t begin, bool quoted, bool& found)
{
    std::string_view const stops = quoted ? "'\"\\\n" : "'\"; \t\r\n";
    std::size_t i = begin;
    while (i < text.size()) {
        i = text.find_first_of(stops, i);
        if (i == std::string_view::npos) {
            break;
        }
        if (text[i] == '\\') {
            i += 2;
            continue;
        }
        if (text[i] == '\n' && !ends_line(text, i)) {
            ++i;
            continue;
        }
        found = text[i] == '\'';
        return i;
    }
    found = false;
    return text.size();
}

// "name*=charset'language'value" and "name*0*=...", value quoted or not.
bool cut_parameter_charsets(std::string& message)
{
    bool changed = false;
    for (std::size_t star = message.find('*'); star != std::string::npos; star = message.find('*', star + 1)) {
        std::string_view const text { message };
        std::size_t i = skip_white_space(text, star + 1);
        if (i >= text.size() || text[i] != '=' || is_later_section(text, star)) {
            continue;
        }
        i = skip_white_space(text, i + 1);
        bool const quoted = i < text.size() && text[i] == '"';
        std::size_t const name_begin = quoted ? i + 1 : i;
        bool found = false;
        std::size_t const name_end = charset_end(text, name_begin, quoted, found);
        std::size_t const first = name_begin + (text.substr(name_begin).starts_with('\\') ? 2 : 1);
        // The "'" goes in only where it splits no line break from its line.
        if (found && name_end > first && keeps_lines(text, first)
            && !is_charset_label(text.substr(name_begin, name_end - name_begin))) {
            auto const begin = message.begin() + static_cast<std::ptrdiff_t>(first);
            auto const end = message.begin() + static_cast<std::ptrdiff_t>(name_end);
            std::rotate(begin, end, end + 1);
            changed = true;
        }
        // A "*" inside the name would find the same end.
        star = std::max(star, name_end);
    }
    return changed;
}

} // namespace

bool cut_unlabelled_charset_names(std::string& message)
{
    // Parameters first: moving a "'" may bring an "=" and a "?" together,
    // and the encoded word that makes is then cut as well.
    bool const parameters = cut_parameter_charsets(message);
    bool const words = cut_encoded_word_charsets(message);
    return parameters || words;
}

} // namespace tavrin::provider
