/*
 * Turns texts and numbers into compact JSON inside a caller's string. append_json_string walks the
 * text byte by byte: it escapes the quotation mark, the backslash and control bytes, copies ASCII
 * and each well-formed UTF-8 sequence whole, and writes U+FFFD for any byte that starts no such
 * sequence. JsonObjectWriter appends to one borrowed string. The constructor writes '{', each
 * member call goes through begin_member for the comma and key, and close() writes '}', so close
 * comes last and the string must outlive the writer.
 */
#include "base/json_write.h"

#include <array>
#include <charconv>
#include <cstddef>

namespace tavrin::base {

namespace {

constexpr std::string_view k_replacement_character = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence starting at text[at], or 0 when
// the bytes there are not one (stray continuation, overlong form, surrogate,
// beyond U+10FFFF, or cut short).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    unsigned char const lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80; // allowed range of the second byte
    unsigned char high = 0xBF;
    // C0 and C1 could only start overlong two-byte forms, so two-byte leads begin at C2; leads
    // from F5 up would reach past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0; // overlong
        }
        if (lead == 0xED) {
            high = 0x9F; // surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90; // overlong
        }
        if (lead == 0xF4) {
            high = 0x8F; // beyond U+10FFFF
        }
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not well-formed, and checking this first keeps
    // every byte() read inside the text.
    if (at + length > text.size()) {
        return 0;
    }
    // Only the second byte has a narrowed range: E0 80 80 fails here because 80 is below A0.
    if (byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

void append_control_escape(std::string& out, unsigned char c)
{
    switch (c) {
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    constexpr std::string_view hex = "0123456789abcdef";
    out += "\\u00";
    out += hex[c >> 4];
    out += hex[c & 0x0F];
}

template<typename Integer> void append_integer(std::string& out, Integer value)
{
    // 24 characters hold any 64-bit value; the longest, -9223372036854775808, takes 20.
    std::array<char, 24> buffer {};
    auto const result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

} // namespace

void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        auto const c = static_cast<unsigned char>(text[at]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++at;
        } else if (c < 0x20) {
            append_control_escape(out, c);
            ++at;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++at;
        } else if (auto const length = utf8_sequence_length(text, at); length != 0) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            out += k_replacement_character;
            ++at;
        }
    }
    out += '"';
}

std::string json_string(std::string_view text)
{
    std::string out;
    append_json_string(out, text);
    return out;
}

JsonObjectWriter::JsonObjectWriter(std::string& out)
    : m_out(out)
{
    m_out += '{';
}

void JsonObjectWriter::begin_member(std::string_view key)
{
    // m_first keeps the comma off the first member only.
    if (!m_first) {
        m_out += ',';
    }
    m_first = false;
    append_json_string(m_out, key);
    m_out += ':';
}

JsonObjectWriter& JsonObjectWriter::text(std::string_view key, std::string_view value)
{
    begin_member(key);
    append_json_string(m_out, value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::unsigned_number(std::string_view key, std::uint64_t value)
{
    begin_member(key);
    append_integer(m_out, value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::signed_number(std::string_view key, std::int64_t value)
{
    begin_member(key);
    append_integer(m_out, value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::boolean(std::string_view key, bool value)
{
    begin_member(key);
    m_out += value ? "true" : "false";
    return *this;
}

JsonObjectWriter& JsonObjectWriter::raw(std::string_view key, std::string_view json)
{
    begin_member(key);
    // The text goes in unchecked, so the object stays valid JSON only if the caller passes valid
    // JSON.
    m_out += json;
    return *this;
}

void JsonObjectWriter::close()
{
    // Only the brace is appended, so close must be the writer's last call.
    m_out += '}';
}

} // namespace tavrin::base
