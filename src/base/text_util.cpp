/*
 * Both helpers walk UTF-8 text one character at a time with decode_utf8, counting a malformed byte
 * as one character so they keep moving, and both answer a view into their input rather than a
 * copy.
 */
#include "base/text_util.h"

#include "base/utf8.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tavrin::base {
namespace {

// A malformed sequence counts as one byte, so first_chars advances through invalid input instead
// of stopping.
std::size_t char_length(std::string_view text)
{
    auto decoded = decode_utf8(text);
    return decoded ? decoded->length : 1;
}

} // namespace

std::string_view trim_white_space(std::string_view text)
{
    while (!text.empty()) {
        auto decoded = decode_utf8(text);
        if (!decoded || !is_unicode_white_space(decoded->code_point)) {
            break;
        }
        text.remove_prefix(decoded->length);
    }
    // From the end: step back over continuation bytes to the start of the
    // last character.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        // Steps back over at most three continuation bytes, the most a 4-byte character has; a
        // longer run leaves start on a continuation byte, decoding fails and the trim stops.
        while (start > 0 && text.size() - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        auto decoded = decode_utf8(text.substr(start));
        // The length check refuses a character that decodes but ends before the text does, as in
        // C3 A9 80, where C3 A9 covers only two of the last three bytes.
        if (!decoded || start + decoded->length != text.size() || !is_unicode_white_space(decoded->code_point)) {
            break;
        }
        text.remove_suffix(decoded->length);
    }
    return text;
}

std::string_view first_chars(std::string_view text, std::size_t max_chars)
{
    std::size_t offset = 0;
    // Stops when the text runs out, so a max_chars past the character count gives the whole text;
    // "héllo" with 2 reaches offsets 1 then 3 and gives "hé".
    for (std::size_t count = 0; count < max_chars && offset < text.size(); ++count) {
        offset += char_length(text.substr(offset));
    }
    return text.substr(0, offset);
}

} // namespace tavrin::base
