#pragma once
// Compact JSON writing for every answer the core gives the page and every
// record it stores as JSON text: no white space, members in the order they
// are added, texts with the standard escapes only.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::base {

// Appends `text` as a JSON string: quotation mark and reverse solidus
// escaped, \b \t \n \f \r for those controls, \u00xx (lower-case hex) for the
// other controls below 0x20, every other character as its UTF-8 bytes. A byte
// that is not part of well-formed UTF-8 is written as U+FFFD so the answer
// always stays valid JSON.
void append_json_string(std::string& out, std::string_view text);
[[nodiscard]] std::string json_string(std::string_view text);

// Writes one object into `out`: '{' on construction, then one member per
// call, then '}' from close(). Nested values (records, lists, null) go in
// already written through raw().
class JsonObjectWriter {
public:
    explicit JsonObjectWriter(std::string& out);

    JsonObjectWriter& text(std::string_view key, std::string_view value);
    JsonObjectWriter& unsigned_number(std::string_view key, std::uint64_t value);
    JsonObjectWriter& signed_number(std::string_view key, std::int64_t value);
    JsonObjectWriter& boolean(std::string_view key, bool value);
    JsonObjectWriter& raw(std::string_view key, std::string_view json);
    void close();

private:
    void begin_member(std::string_view key);

    std::string& m_out;
    bool m_first = true;
};

} // namespace tavrin::base
