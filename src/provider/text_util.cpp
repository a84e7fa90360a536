/*
 * Decodes UTF-8 one sequence at a time, both to trim Unicode white space from the two ends of a
 * text and to cut a text after a given number of characters. decode_one accepts only shortest-form
 * sequences of Unicode scalar values. char_length counts anything decode_one refuses as a single
 * byte, so every step of first_chars advances by at least one byte and the loop ends.
 */
#include "provider/text_util.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tavrin::provider {
namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// One well-formed UTF-8 sequence at the start of text, or nothing.
std::optional<Decoded> decode_one(std::string_view text)
{
    // text must not be empty; every caller checks this before calling.
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    std::uint8_t const lead = byte(0);
    if (lead < 0x80)
        return Decoded{lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07u, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // This check comes before the continuation bytes are read, so byte(i) stays within the text.
    if (text.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (byte(i) & 0x3Fu);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below the minimum 0x80), values above U+10FFFF,
    // and UTF-16 surrogates.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return Decoded{value, length};
}

std::size_t char_length(std::string_view text)
{
    auto decoded = decode_one(text);
    return decoded ? decoded->length : 1;
}

} // namespace

bool is_unicode_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text)
{
    while (!text.empty()) {
        auto decoded = decode_one(text);
        if (!decoded || !is_unicode_white_space(decoded->code_point))
            break;
        text.remove_prefix(decoded->length);
    }
    // From the end: step back over continuation bytes to the start of the
    // last character.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        // Steps back over at most three continuation bytes, the most that a four-byte sequence
        // has. If the sequence found does not end exactly at the end of the text, the tail is
        // malformed and trimming stops.
        while (start > 0 && text.size() - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
            --start;
        auto decoded = decode_one(text.substr(start));
        if (!decoded || start + decoded->length != text.size() || !is_unicode_white_space(decoded->code_point))
            break;
        text.remove_suffix(decoded->length);
    }
    return text;
}

std::string_view first_chars(std::string_view text, std::size_t max_chars)
{
    std::size_t offset = 0;
    // Each step takes one whole character, or a single malformed byte. Example: é is two bytes, so
    // first_chars on "éa" with 1 returns those two bytes.
    for (std::size_t count = 0; count < max_chars && offset < text.size(); ++count)
        offset += char_length(text.substr(offset));
    return text.substr(0, offset);
}

} // namespace tavrin::provider
