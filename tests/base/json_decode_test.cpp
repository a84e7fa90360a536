/*
 * Checks the decoding layer over parsed JSON. describe_found renders a value the way error
 * messages quote it, and the message builders wrap that text in fixed wording. The read_ functions
 * turn a JsonValue into a typed value or into one of those messages. Integers are judged by both
 * kind and range, so a whole-valued float or a quoted number is a type error rather than a value
 * error. decode_struct reads an array into declared fields and reports a wrong length in the same
 * wording.
 */
#include "base/json_decode.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace tavrin::base {
namespace {

// Parses text that is expected to be valid. On failure the test is marked failed and a default
// JsonValue is returned, so the caller can carry on.
JsonValue parse_ok(std::string_view text)
{
    auto parsed = parse_json(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed ? std::move(*parsed) : JsonValue {};
}

TEST(DescribeFound, NamesEachKindOfValue)
{
    struct Row {
        char const* json;
        char const* found;
    };
    // Integers are quoted from their digits, so values beyond any 64-bit type appear in full and
    // -0 becomes 0. Floats are written in shortest digits without an exponent and always with a
    // fractional part, so 1e2 shows as 100.0 and -0.0 keeps its sign.
    Row const rows[] = {
        { "null", "null" },
        { "true", "boolean `true`" },
        { "false", "boolean `false`" },
        { "993", "integer `993`" },
        { "-1", "integer `-1`" },
        { "-0", "integer `0`" },
        { "18446744073709551616", "integer `18446744073709551616`" },
        { "-99999999999999999999", "integer `-99999999999999999999`" },
        { "993.0", "floating point `993.0`" },
        { "993.5", "floating point `993.5`" },
        { "1e2", "floating point `100.0`" },
        { "-0.0", "floating point `-0.0`" },
        { "0.0", "floating point `0.0`" },
        { "1.5e-7", "floating point `0.00000015`" },
        { "0.1", "floating point `0.1`" },
        { "1.8446744073709552e19", "floating point `18446744073709552000.0`" },
        { R"("993")", R"(string "993")" },
        { R"("a\"b\\c\n")", R"(string "a\"b\\c\n")" },
        { R"("")", R"(string "")" },
        { "[]", "sequence" },
        { "[1,2]", "sequence" },
        { "{}", "map" },
    };
    for (auto const& row : rows) {
        EXPECT_EQ(describe_found(parse_ok(row.json)), row.found) << row.json;
    }
    // 1e300 is written out in full: a 1, then 300 zeros, then .0.
    EXPECT_EQ(describe_found(parse_ok("1e300")), "floating point `1" + std::string(300, '0') + ".0`");
}

TEST(FloatingPointText, ShortestDigitsWithoutExponent)
{
    // The smallest subnormal double needs 323 zeros after the point before its single digit 5.
    EXPECT_EQ(floating_point_text(5e-324), "0." + std::string(323, '0') + "5");
    // The largest double has 309 integer digits, plus 2 characters for the appended .0.
    EXPECT_EQ(floating_point_text(1.7976931348623157e308).size(), 309u + 2u);
    EXPECT_EQ(floating_point_text(-2.5), "-2.5");
    EXPECT_EQ(floating_point_text(123456789.0), "123456789.0");
}

TEST(MessageBuilders, FollowTheFixedWording)
{
    auto const found = parse_ok("1.5");
    // Type errors quote what was found. Value errors are used when the kind is right but the value
    // is out of range.
    EXPECT_EQ(invalid_type_message(found, "u32"), "invalid type: floating point `1.5`, expected u32");
    EXPECT_EQ(invalid_value_message(parse_ok("-1"), "u32"), "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(invalid_length_message(10, "struct Header with 11 elements"),
        "invalid length 10, expected struct Header with 11 elements");
    EXPECT_EQ(missing_field_message("subject"), "missing field `subject`");
    EXPECT_EQ(duplicate_field_message("email"), "duplicate field `email`");
}

// Integer arguments and fields: the range and the JSON kind both decide.
TEST(ReadInteger, AcceptsOnlyJsonIntegersInRange)
{
    // Each column holds the expected error text for one reader, so one row checks a single JSON
    // input against all four ranges.
    struct Row {
        char const* json;
        char const* u16;
        char const* u32;
        char const* u64;
        char const* i64;
    };
    // "" means accepted; the accepted value is checked separately below.
    Row const rows[] = {
        { "0", "", "", "", "" },
        { "-0", "", "", "", "" },
        { "65535", "", "", "", "" },
        { "65536", "invalid value: integer `65536`, expected u16", "", "", "" },
        { "4294967295", "invalid value: integer `4294967295`, expected u16", "", "", "" },
        { "4294967296", "invalid value: integer `4294967296`, expected u16",
            "invalid value: integer `4294967296`, expected u32", "", "" },
        { "-1", "invalid value: integer `-1`, expected u16", "invalid value: integer `-1`, expected u32",
            "invalid value: integer `-1`, expected u64", "" },
        { "9223372036854775807", "invalid value: integer `9223372036854775807`, expected u16",
            "invalid value: integer `9223372036854775807`, expected u32", "", "" },
        { "9223372036854775808", "invalid value: integer `9223372036854775808`, expected u16",
            "invalid value: integer `9223372036854775808`, expected u32", "",
            "invalid value: integer `9223372036854775808`, expected i64" },
        { "-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u16",
            "invalid value: integer `-9223372036854775808`, expected u32",
            "invalid value: integer `-9223372036854775808`, expected u64", "" },
        { "18446744073709551616", "invalid value: integer `18446744073709551616`, expected u16",
            "invalid value: integer `18446744073709551616`, expected u32",
            "invalid value: integer `18446744073709551616`, expected u64",
            "invalid value: integer `18446744073709551616`, expected i64" },
        { "1.5", "invalid type: floating point `1.5`, expected u16", "invalid type: floating point `1.5`, expected u32",
            "invalid type: floating point `1.5`, expected u64", "invalid type: floating point `1.5`, expected i64" },
        { "7.0", "invalid type: floating point `7.0`, expected u16", "invalid type: floating point `7.0`, expected u32",
            "invalid type: floating point `7.0`, expected u64", "invalid type: floating point `7.0`, expected i64" },
        { "7e0", "invalid type: floating point `7.0`, expected u16", "invalid type: floating point `7.0`, expected u32",
            "invalid type: floating point `7.0`, expected u64", "invalid type: floating point `7.0`, expected i64" },
        { R"("7")", R"(invalid type: string "7", expected u16)", R"(invalid type: string "7", expected u32)",
            R"(invalid type: string "7", expected u64)", R"(invalid type: string "7", expected i64)" },
        { "true", "invalid type: boolean `true`, expected u16", "invalid type: boolean `true`, expected u32",
            "invalid type: boolean `true`, expected u64", "invalid type: boolean `true`, expected i64" },
        { "null", "invalid type: null, expected u16", "invalid type: null, expected u32",
            "invalid type: null, expected u64", "invalid type: null, expected i64" },
        { "[1]", "invalid type: sequence, expected u16", "invalid type: sequence, expected u32",
            "invalid type: sequence, expected u64", "invalid type: sequence, expected i64" },
        { R"({"a":1})", "invalid type: map, expected u16", "invalid type: map, expected u32",
            "invalid type: map, expected u64", "invalid type: map, expected i64" },
    };
    // Turns a result into its error text, or into an empty string when it holds a value, so it can
    // be compared with the row's column.
    auto error_of = [](auto const& result) {
        return result ? std::string {} : result.error();
    };
    // For example, 4294967296 is one past the u32 maximum. u16 and u32 refuse it with an invalid
    // value message, while u64 and i64 accept it.
    for (auto const& row : rows) {
        auto const value = parse_ok(row.json);
        EXPECT_EQ(error_of(read_u16(value)), row.u16) << row.json;
        EXPECT_EQ(error_of(read_u32(value)), row.u32) << row.json;
        EXPECT_EQ(error_of(read_u64(value)), row.u64) << row.json;
        EXPECT_EQ(error_of(read_i64(value)), row.i64) << row.json;
    }
}

TEST(ReadInteger, YieldsTheValueAtTheEdgesOfEachRange)
{
    // Each reader must return the exact boundary value; -0 reads as 0 even for an unsigned type.
    EXPECT_EQ(read_u16(parse_ok("65535")), std::uint16_t { 65535 });
    EXPECT_EQ(read_u16(parse_ok("-0")), std::uint16_t { 0 });
    EXPECT_EQ(read_u32(parse_ok("4294967295")), std::uint32_t { 4294967295u });
    EXPECT_EQ(read_u64(parse_ok("18446744073709551615")), std::uint64_t { 18446744073709551615u });
    // The minimum i64 is written as -9223372036854775807 - 1 because the literal
    // 9223372036854775808 does not fit in a signed 64-bit integer before negation.
    EXPECT_EQ(read_i64(parse_ok("-9223372036854775808")), std::int64_t { -9223372036854775807 - 1 });
    EXPECT_EQ(read_i64(parse_ok("9223372036854775807")), std::int64_t { 9223372036854775807 });
}

TEST(ReadTextAndBoolean, RefuseOtherKinds)
{
    // Strings come back untrimmed, with their spaces kept.
    EXPECT_EQ(read_string(parse_ok(R"(" a ")")), std::string { " a " });
    EXPECT_EQ(read_string(parse_ok("{}")).error(), "invalid type: map, expected a string");
    EXPECT_EQ(read_string(parse_ok("1")).error(), "invalid type: integer `1`, expected a string");
    EXPECT_EQ(read_bool(parse_ok("false")), false);
    // There is no coercion between kinds: 0 is not false, and the string "true" is not true.
    EXPECT_EQ(read_bool(parse_ok("0")).error(), "invalid type: integer `0`, expected a boolean");
    EXPECT_EQ(read_bool(parse_ok(R"("true")")).error(), R"(invalid type: string "true", expected a boolean)");
}

// A one-field record: the length message must not say "1 elements".
TEST(DecodeStruct, LengthExpectationCountsElementsInSingular)
{
    std::string name;
    std::array const fields { field_into("name", name, read_string) };
    // An empty array gives length 0 against the one declared field, and the record name appears in
    // the expectation.
    auto const result = decode_struct(parse_ok("[]"), "Single", fields);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "invalid length 0, expected struct Single with 1 element");
}

} // namespace
} // namespace tavrin::base
