#pragma once
// A parsed JSON value that keeps what a plain document model hides: object
// members stay in source order with repeated keys kept, and every number
// keeps its kind (integer or not) and its digits, also beyond 64 bits. The
// record and argument readers need both to refuse a repeated field and to
// name an offending number as it was written.
//
// NOTE: one tokenizer (nlohmann's, under this value), two document models,
// split by module. This value reads whatever the page's exact decoding
// messages depend on (command arguments, records) and, so that the updater
// has one model, the release manifest. The shell alone keeps nlohmann's own
// document model, for its component protocol and bridge envelopes: trees it
// builds, dumps with bad UTF-8 replaced and wipes in place, none of whose
// messages is one of the page's decoding messages (src/shell/CMakeLists.txt).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::base {

enum class JsonKind : std::uint8_t {
    Null,
    Boolean,
    Integer, // written without fraction or exponent, any magnitude
    Float, // written with a fraction or an exponent
    String,
    Array,
    Object,
};

struct JsonMember;

// A plain value: copying copies the whole tree. Accessors for another kind
// answer an empty or zero value rather than failing.
class JsonValue {
public:
    JsonValue() = default; // null

    [[nodiscard]] static JsonValue make_boolean(bool value);
    [[nodiscard]] static JsonValue make_integer(std::int64_t value);
    [[nodiscard]] static JsonValue make_unsigned(std::uint64_t value);
    [[nodiscard]] static JsonValue make_float(double value);
    [[nodiscard]] static JsonValue make_string(std::string text);
    [[nodiscard]] static JsonValue make_array(std::vector<JsonValue> items);
    [[nodiscard]] static JsonValue make_object(std::vector<JsonMember> members);

    [[nodiscard]] JsonKind kind() const
    {
        return m_kind;
    }
    [[nodiscard]] bool is_null() const
    {
        return m_kind == JsonKind::Null;
    }

    [[nodiscard]] bool boolean() const
    {
        return m_boolean;
    }
    // Integer: decimal digits, "-" first when negative, no leading zeros.
    // Zero written as -0 reads as "0".
    [[nodiscard]] std::string_view integer_digits() const;
    [[nodiscard]] double floating() const
    {
        return m_float;
    }
    // String: the decoded text (UTF-8).
    [[nodiscard]] std::string_view text() const;
    [[nodiscard]] std::span<JsonValue const> items() const
    {
        return m_items;
    }
    // Object: members in source order, repeated keys included. Defined where
    // JsonMember is complete: a span's size needs it.
    [[nodiscard]] std::span<JsonMember const> members() const;

    // The value of the last member named `key`, as a map that keeps one value
    // per key would hold it; nullptr when absent or not an object.
    [[nodiscard]] JsonValue const* find_last(std::string_view key) const;

    // Zeroes every text the value holds (strings, keys, digits), leaving
    // each empty: for a tree that may carry a secret (a call's arguments).
    void wipe();

private:
    friend class JsonTreeBuilder;
    static JsonValue make_integer_digits(std::string digits);

    JsonKind m_kind = JsonKind::Null;
    bool m_boolean = false;
    double m_float = 0.0;
    std::string m_text; // String contents or Integer digits
    std::vector<JsonValue> m_items;
    std::vector<JsonMember> m_members;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// Deeper nesting is refused so that walking or freeing a value never runs the
// stack out, whatever the page sends.
inline constexpr std::size_t k_json_max_depth = 128;

// Parses exactly one JSON value, white space allowed around it. Fails with a
// text naming the position and the fault: bad syntax, ill-formed UTF-8,
// trailing content, a number beyond the range of a double, or nesting deeper
// than k_json_max_depth.
[[nodiscard]] std::expected<JsonValue, std::string> parse_json(std::string_view text);

} // namespace tavrin::base
