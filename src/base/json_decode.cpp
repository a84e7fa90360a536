/*
 * Turns parsed JsonValue trees into typed values and builds the fixed failure texts. Each reader
 * checks the value's kind first, then its range: a wrong kind goes to invalid_type_message and a
 * bad integer to invalid_value_message. Both name the offending value through describe_found,
 * which uses floating_point_text for doubles. decode_struct matches an object's keys to
 * StructField entries in sorted key order, or an array's elements by position. Each field's read
 * callback stores the value, and the first failure stops the decoding.
 */
#include "base/json_decode.h"

#include "base/json_write.h"
#include "base/try.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <system_error>
#include <tuple>
#include <vector>

namespace tavrin::base {

namespace {

std::string between_graves(std::string_view prefix, std::string_view text)
{
    std::string out { prefix };
    out += '`';
    out += text;
    out += '`';
    return out;
}

// The integer's value when it is written as a JSON integer within the range
// of T; nullopt for a JSON integer outside it.
template<typename T> std::optional<T> integer_in_range(JsonValue const& value)
{
    // Integer values keep their digits as written, so the range check is a full parse into T. A
    // parse error, such as out of range or a '-' for an unsigned T, or any unconsumed text rejects
    // the value.
    auto const digits = value.integer_digits();
    T result {};
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
    if (error != std::errc {} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return result;
}

template<typename T> std::expected<T, std::string> read_integer(JsonValue const& value, std::string_view expected)
{
    // Kind comes first: 1.5 or a string fails with the type message even when T's range could hold
    // it.
    if (value.kind() != JsonKind::Integer) {
        return std::unexpected(invalid_type_message(value, expected));
    }
    // from_chars of an unsigned type refuses a leading '-', which lands here too.
    auto const result = integer_in_range<T>(value);
    if (!result) {
        return std::unexpected(invalid_value_message(value, expected));
    }
    return *result;
}

template<typename Narrow>
std::expected<Narrow, std::string> read_narrow_unsigned(JsonValue const& value, std::string_view expected)
{
    // For example, 70000 as u16 parses as u64, exceeds 65535 and fails with the value message
    // naming integer `70000` and expecting u16. A negative number fails already in the u64 parse.
    auto const wide = TRY(read_integer<std::uint64_t>(value, expected));
    if (wide > std::numeric_limits<Narrow>::max()) {
        return std::unexpected(invalid_value_message(value, expected));
    }
    return static_cast<Narrow>(wide);
}

std::string struct_with_elements(std::string_view struct_name, std::size_t count)
{
    // ("Point", 1) gives "struct Point with 1 element"; 3 gives "struct Point with 3 elements".
    std::string out { "struct " };
    out += struct_name;
    out += " with ";
    out += std::to_string(count);
    out += count == 1 ? " element" : " elements";
    return out;
}

std::expected<void, std::string> decode_struct_object(JsonValue const& value, std::span<StructField const> fields)
{
    auto const members = value.members();
    // order holds member indexes sorted by key, then by index. For {"b":1,"a":2,"a":3} the visit
    // order is a(2), a(3), b(1); if a is a field, the second a fails as duplicate before b is
    // read.
    std::vector<std::size_t> order(members.size());
    std::iota(order.begin(), order.end(), std::size_t { 0 });
    // Repeated keys keep their source order. NOTE: the index breaks ties
    // instead of std::stable_sort, whose libstdc++ 12 buffer clang refuses as
    // deprecated.
    std::sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return std::tie(members[a].key, a) < std::tie(members[b].key, b); });

    // seen[i] marks field i as set. Keys that name no field are never tracked, so repeating them
    // never fails.
    std::vector<bool> seen(fields.size(), false);
    for (std::size_t const index : order) {
        auto const& member = members[index];
        auto const field = std::find_if(
            fields.begin(), fields.end(), [&](StructField const& candidate) { return candidate.name == member.key; });
        if (field == fields.end()) {
            continue;
        }
        auto const position = static_cast<std::size_t>(field - fields.begin());
        if (seen[position]) {
            return std::unexpected(duplicate_field_message(field->name));
        }
        seen[position] = true;
        // A read failure returns at once, so among several bad members the one with the smallest
        // key is reported.
        TRY(field->read(member.value));
    }
    // Missing fields are checked only after every member was read, and are reported in declaration
    // order.
    for (std::size_t position = 0; position < fields.size(); ++position) {
        if (!seen[position]) {
            return std::unexpected(missing_field_message(fields[position].name));
        }
    }
    return {};
}

std::expected<void, std::string> decode_struct_array(
    JsonValue const& value, std::string_view struct_name, std::span<StructField const> fields)
{
    auto const items = value.items();
    // Elements are read while the length is checked. With fields a, b, c and items [1], a bad
    // first item is reported before the length; a good one gives "invalid length 1, expected
    // struct NAME with 3 elements".
    for (std::size_t position = 0; position < fields.size(); ++position) {
        if (position >= items.size()) {
            return std::unexpected(
                invalid_length_message(items.size(), struct_with_elements(struct_name, fields.size())));
        }
        TRY(fields[position].read(items[position]));
    }
    // Extra elements are reported only after all fields were read successfully.
    if (items.size() > fields.size()) {
        return std::unexpected(invalid_length_message(items.size(), "fewer elements in array"));
    }
    return {};
}

} // namespace

std::string floating_point_text(double value)
{
    // Shortest digits that read back as the same double, taken from the
    // scientific form ("-1.8446744073709552e+19") and spelt out in plain
    // decimal with zeros, since fixed printing would show the double's exact
    // binary expansion (1e300 as 1000000000000000052504760255...).
    std::array<char, 64> buffer {};
    auto const result
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    std::string_view const scientific { buffer.data(), result.ptr };
    if (!std::isfinite(value)) {
        return std::string { scientific }; // parsed JSON never holds inf or nan
    }

    // Trace for 1.5e-7: the scientific form is "1.5e-07", the digits are "15" and the exponent is
    // -7.
    auto const exponent_at = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, exponent_at);
    std::string out;
    if (mantissa.starts_with('-')) {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char const c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    auto exponent_text = scientific.substr(exponent_at + 1);
    if (exponent_text.starts_with('+')) {
        exponent_text.remove_prefix(1);
    }
    int exponent = 0;
    // from_chars accepts no leading '+', hence the strip above; "-07" reads as -7.
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    // Digits before the decimal point; at most 309 either way for a double.
    long const integral = static_cast<long>(exponent) + 1;
    auto const digit_count = static_cast<long>(digits.size());
    // For the trace, integral is -6: "0." plus six zeros plus "15" gives 0.00000015.
    if (integral <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-integral), '0');
        out += digits;
    } else if (integral >= digit_count) {
        out += digits;
        out.append(static_cast<std::size_t>(integral - digit_count), '0');
        out += ".0";
    } else {
        out += std::string_view { digits }.substr(0, static_cast<std::size_t>(integral));
        out += '.';
        out += std::string_view { digits }.substr(static_cast<std::size_t>(integral));
    }
    return out;
}

std::string describe_found(JsonValue const& value)
{
    switch (value.kind()) {
    case JsonKind::Null:
        return "null";
    case JsonKind::Boolean:
        return between_graves("boolean ", value.boolean() ? "true" : "false");
    case JsonKind::Integer:
        return between_graves("integer ", value.integer_digits());
    case JsonKind::Float:
        return between_graves("floating point ", floating_point_text(value.floating()));
    case JsonKind::String:
        return "string " + json_string(value.text());
    case JsonKind::Array:
        return "sequence";
    case JsonKind::Object:
        return "map";
    }
    // Reached only for a kind outside the enum.
    return "null";
}

std::string invalid_type_message(JsonValue const& found, std::string_view expected)
{
    return "invalid type: " + describe_found(found) + ", expected " + std::string { expected };
}

std::string invalid_value_message(JsonValue const& found, std::string_view expected)
{
    return "invalid value: " + describe_found(found) + ", expected " + std::string { expected };
}

std::string invalid_length_message(std::size_t length, std::string_view expected)
{
    return "invalid length " + std::to_string(length) + ", expected " + std::string { expected };
}

std::string missing_field_message(std::string_view field)
{
    return between_graves("missing field ", field);
}

std::string duplicate_field_message(std::string_view field)
{
    return between_graves("duplicate field ", field);
}

std::expected<std::uint16_t, std::string> read_u16(JsonValue const& value)
{
    return read_narrow_unsigned<std::uint16_t>(value, "u16");
}

std::expected<std::uint32_t, std::string> read_u32(JsonValue const& value)
{
    return read_narrow_unsigned<std::uint32_t>(value, "u32");
}

std::expected<std::uint64_t, std::string> read_u64(JsonValue const& value)
{
    return read_integer<std::uint64_t>(value, "u64");
}

std::expected<std::int64_t, std::string> read_i64(JsonValue const& value)
{
    return read_integer<std::int64_t>(value, "i64");
}

std::expected<std::string, std::string> read_string(JsonValue const& value)
{
    if (value.kind() != JsonKind::String) {
        return std::unexpected(invalid_type_message(value, "a string"));
    }
    // The text is copied, so the JsonValue keeps its own.
    return std::string { value.text() };
}

std::expected<bool, std::string> read_bool(JsonValue const& value)
{
    if (value.kind() != JsonKind::Boolean) {
        return std::unexpected(invalid_type_message(value, "a boolean"));
    }
    return value.boolean();
}

std::expected<void, std::string> decode_struct(
    JsonValue const& value, std::string_view struct_name, std::span<StructField const> fields)
{
    // Only objects and arrays can hold records; a string "x" gives invalid type: string "x",
    // expected struct NAME.
    switch (value.kind()) {
    case JsonKind::Object:
        return decode_struct_object(value, fields);
    case JsonKind::Array:
        return decode_struct_array(value, struct_name, fields);
    default:
        return std::unexpected(invalid_type_message(value, "struct " + std::string { struct_name }));
    }
}

} // namespace tavrin::base
