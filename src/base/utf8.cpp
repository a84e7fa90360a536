/*
 * decode_utf8 reads one code point, checking its lead byte, its continuation bytes and the range
 * of the result. The validity and white-space scans call it repeatedly and consume the decoded
 * length each time; they differ only in what they do with a malformed byte.
 */
#include "base/utf8.h"

#include <cstdint>

namespace tavrin::base {

namespace {

constexpr bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0U) == 0x80U;
}

} // namespace

std::optional<DecodedCodePoint> decode_utf8(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    auto const lead = static_cast<unsigned char>(text[0]);
    // An ASCII byte is its own code point and needs no further checks.
    if (lead < 0x80U) {
        return DecodedCodePoint { lead, 1 };
    }

    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t minimum = 0;
    // The lead byte's high bits give the sequence length and its low bits the top of the code
    // point. `minimum` is the smallest value that needs this length, which rejects overlong forms;
    // for 0xE2 the length is 3 and the starting bits are 0x2.
    if ((lead & 0xE0U) == 0xC0U) {
        length = 2;
        code_point = lead & 0x1FU;
        minimum = 0x80;
    } else if ((lead & 0xF0U) == 0xE0U) {
        length = 3;
        code_point = lead & 0x0FU;
        minimum = 0x800;
    } else if ((lead & 0xF8U) == 0xF0U) {
        length = 4;
        code_point = lead & 0x07U;
        minimum = 0x10000;
    } else {
        // Continuation bytes and the leads 0xF8 to 0xFF cannot start a sequence.
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is malformed, not a partial result.
    if (text.size() < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        auto const byte = static_cast<unsigned char>(text[i]);
        if (!is_continuation(byte)) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: for E2 82 AC the value goes 0x2, then 0x82, then
        // 0x20AC.
        code_point = (code_point << 6U) | (byte & 0x3FU);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return std::nullopt;
    }
    return DecodedCodePoint { code_point, length };
}

bool is_valid_utf8(std::string_view text)
{
    while (!text.empty()) {
        auto const decoded = decode_utf8(text);
        if (!decoded) {
            return false;
        }
        text.remove_prefix(decoded->length);
    }
    return true;
}

bool is_unicode_white_space(char32_t code_point)
{
    return (code_point >= 0x09 && code_point <= 0x0D) || code_point == 0x20 || code_point == 0x85 || code_point == 0xA0
        || code_point == 0x1680 || (code_point >= 0x2000 && code_point <= 0x200A) || code_point == 0x2028
        || code_point == 0x2029 || code_point == 0x202F || code_point == 0x205F || code_point == 0x3000;
}

bool contains_unicode_white_space(std::string_view text)
{
    while (!text.empty()) {
        auto const decoded = decode_utf8(text);
        if (decoded && is_unicode_white_space(decoded->code_point)) {
            return true;
        }
        // A malformed byte is skipped alone, so the scan goes on after it.
        text.remove_prefix(decoded ? decoded->length : 1);
    }
    return false;
}

} // namespace tavrin::base
