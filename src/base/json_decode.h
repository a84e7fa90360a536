#pragma once
// Decoding JSON values into typed fields with fixed failure messages. The
// page was built against these exact wordings, so the record readers and the
// command arguments (integer ids, `before`, ...) share them from here:
//   "invalid type: " FOUND ", expected " EXPECTED
//   "invalid value: " FOUND ", expected " EXPECTED
//   "invalid length " N ", expected " EXPECTED
//   "missing field `NAME`", "duplicate field `NAME`"

#include "base/json_value.h"
#include "base/strong_type.h"
#include "base/try.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin::base {

// How a message names the offending value (FOUND):
//   integer `N`           N exactly as written (any magnitude, "-" kept)
//   floating point `F`    the shortest digits that read back as the same
//                         double, never an exponent, ".0" added when there
//                         is no fraction: 993.0, 0.00000015, -0.0, and 1e300
//                         as all its 301 digits followed by ".0"
//   string "T"            T written as a JSON string
//   boolean `true`, null, sequence (array), map (object)
[[nodiscard]] std::string describe_found(JsonValue const& value);
// The FOUND form of a floating point number, as above.
[[nodiscard]] std::string floating_point_text(double value);

[[nodiscard]] std::string invalid_type_message(JsonValue const& found, std::string_view expected);
[[nodiscard]] std::string invalid_value_message(JsonValue const& found, std::string_view expected);
[[nodiscard]] std::string invalid_length_message(std::size_t length, std::string_view expected);
[[nodiscard]] std::string missing_field_message(std::string_view field);
[[nodiscard]] std::string duplicate_field_message(std::string_view field);

// Integers take only JSON integers: one out of range fails with the value
// message, anything else (a number with fraction or exponent included) with
// the type message. Expectations: "u16", "u32", "u64", "i64".
[[nodiscard]] std::expected<std::uint16_t, std::string> read_u16(JsonValue const& value);
[[nodiscard]] std::expected<std::uint32_t, std::string> read_u32(JsonValue const& value);
[[nodiscard]] std::expected<std::uint64_t, std::string> read_u64(JsonValue const& value);
[[nodiscard]] std::expected<std::int64_t, std::string> read_i64(JsonValue const& value);
// Only a JSON string ("a string"), taken as it is; only true or false ("a boolean").
[[nodiscard]] std::expected<std::string, std::string> read_string(JsonValue const& value);
[[nodiscard]] std::expected<bool, std::string> read_bool(JsonValue const& value);

// One field of a record: its JSON name and how its value is stored.
struct StructField {
    std::string_view name;
    std::function<std::expected<void, std::string>(JsonValue const&)> read;
};

// A StructField that stores what `read` (one of the readers above, or any
// callable answering std::expected<T, std::string>) yields into `target`,
// which must outlive the decoding. A StrongType target takes the plain value
// the reader yields.
template<typename T, typename Reader>
[[nodiscard]] StructField field_into(std::string_view name, T& target, Reader read)
{
    return { name, [&target, read](JsonValue const& value) -> std::expected<void, std::string> {
                auto result = TRY(read(value));
                if constexpr (is_strong_type_v<T>) {
                    target = T { std::move(result) };
                } else {
                    target = std::move(result);
                }
                return {};
            } };
}

// Reads a record whose fields are given in declaration order, from one of
// two shapes:
// - an object: keys visited in ascending byte order (repeated keys in source
//   order); a field name sets its field, a field met again fails as
//   duplicate, other keys are skipped whatever their value; afterwards the
//   first unset field in declaration order fails as missing;
// - an array by position: the first unfit element decides; too few elements
//   fail at the first absent one ("struct NAME with K elements"), too many
//   after all fields were read ("fewer elements in array").
// Any other value fails with the type message, expectation "struct NAME".
[[nodiscard]] std::expected<void, std::string> decode_struct(
    JsonValue const& value, std::string_view struct_name, std::span<StructField const> fields);

} // namespace tavrin::base
