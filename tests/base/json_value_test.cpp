/*
 * Checks parse_json and the JsonValue tree it builds. Objects keep every member in source order,
 * repeated keys included. Numbers keep whether they were integer or float, and integers keep their
 * digits as text. String escapes are decoded, and malformed input fails with an error starting
 * "invalid JSON: ". wipe() zeroes in place every text the tree holds, keys included.
 */
#include "base/json_value.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavrin::base {
namespace {

// Parses text that is expected to be valid and reports the parser's error text on failure. It
// returns a default value so the test can continue.
JsonValue parse_ok(std::string_view text)
{
    auto parsed = parse_json(text);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << (parsed ? "" : parsed.error());
    return parsed ? std::move(*parsed) : JsonValue {};
}

TEST(JsonValue, WipeZeroesEveryTextWhereItIsKept)
{
    // Texts of both long and short length are covered. They include a key and an integer too large
    // for any 64-bit type, whose digits are kept as text.
    auto value = parse_ok(R"({"password":"a password longer than a short string","pin":"1234",)"
                          R"("nested":[{"secret-key-name-long-enough":123456789012345678901234567890}]})");
    // The buffers as they are before the wipe; it must zero these very
    // bytes, not hand out new empty strings and free the old ones.
    auto const& nested = value.find_last("nested")->items()[0];
    std::vector<std::string_view> const kept {
        value.find_last("password")->text(),
        value.find_last("pin")->text(),
        nested.members()[0].key,
        nested.members()[0].value.integer_digits(),
    };
    value.wipe();
    for (auto const text : kept) {
        SCOPED_TRACE(text.size());
        // Each view still points at the buffer it was taken from, so every one of its bytes must
        // now be NUL.
        EXPECT_TRUE(std::all_of(text.data(), text.data() + text.size(), [](char c) { return c == '\0'; }));
    }
    // Keys are texts too: nothing is found by name any more.
    EXPECT_EQ(value.find_last("password"), nullptr);
    // The members stay in place after a wipe; only their texts are emptied.
    ASSERT_EQ(value.members().size(), 3U);
    EXPECT_EQ(value.members()[0].key, "");
    EXPECT_EQ(value.members()[0].value.text(), "");
}

TEST(ParseJson, ObjectKeepsMembersInSourceOrderWithRepeatedKeys)
{
    auto const value = parse_ok(R"({"b":1,"a":"x","b":[true,null],"":{}})");
    ASSERT_EQ(value.kind(), JsonKind::Object);
    auto const members = value.members();
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].key, "b");
    EXPECT_EQ(members[0].value.integer_digits(), "1");
    EXPECT_EQ(members[1].key, "a");
    EXPECT_EQ(members[1].value.text(), "x");
    EXPECT_EQ(members[2].key, "b");
    ASSERT_EQ(members[2].value.items().size(), 2u);
    EXPECT_TRUE(members[2].value.items()[0].boolean());
    EXPECT_TRUE(members[2].value.items()[1].is_null());
    EXPECT_EQ(members[3].key, "");
    EXPECT_EQ(members[3].value.kind(), JsonKind::Object);
    // A map keeping one value per key would keep the last one.
    ASSERT_NE(value.find_last("b"), nullptr);
    EXPECT_EQ(value.find_last("b")->kind(), JsonKind::Array);
    // Key lookup is case sensitive.
    EXPECT_EQ(value.find_last("B"), nullptr);
}

TEST(ParseJson, NumbersKeepTheirKindAndDigits)
{
    struct Row {
        char const* text;
        JsonKind kind;
        char const* digits; // integers only
        double floating; // floats only
    };
    // Integers of any length stay integers with their digits, and -0 is normalised to 0. An
    // exponent or a fraction makes a float even when the value is whole. 1e-400 underflows to 0.0
    // rather than failing, unlike 1e400 in the refusal test.
    Row const rows[] = {
        { "0", JsonKind::Integer, "0", 0 },
        { "-0", JsonKind::Integer, "0", 0 },
        { "993", JsonKind::Integer, "993", 0 },
        { "-1", JsonKind::Integer, "-1", 0 },
        { "18446744073709551615", JsonKind::Integer, "18446744073709551615", 0 },
        { "18446744073709551616", JsonKind::Integer, "18446744073709551616", 0 },
        { "-9223372036854775808", JsonKind::Integer, "-9223372036854775808", 0 },
        { "-9223372036854775809", JsonKind::Integer, "-9223372036854775809", 0 },
        { "123456789012345678901234567890", JsonKind::Integer, "123456789012345678901234567890", 0 },
        { "993.0", JsonKind::Float, "", 993.0 },
        { "1e2", JsonKind::Float, "", 100.0 },
        { "1E2", JsonKind::Float, "", 100.0 },
        { "-0.0", JsonKind::Float, "", -0.0 },
        { "1.5e-7", JsonKind::Float, "", 1.5e-7 },
        { "1e-400", JsonKind::Float, "", 0.0 },
    };
    for (auto const& row : rows) {
        auto const value = parse_ok(row.text);
        EXPECT_EQ(value.kind(), row.kind) << row.text;
        EXPECT_EQ(value.integer_digits(), row.digits) << row.text;
        if (row.kind == JsonKind::Float) {
            EXPECT_EQ(value.floating(), row.floating) << row.text;
            // -0.0 equals 0.0 under ==, so the sign bit is compared separately.
            EXPECT_EQ(std::signbit(value.floating()), std::signbit(row.floating)) << row.text;
        }
    }
}

TEST(ParseJson, StringEscapesAreDecoded)
{
    auto const value = parse_ok(R"("a\"b\\c\/d\n\u00e9\ud83d\ude00")");
    EXPECT_EQ(value.text(), "a\"b\\c/d\n\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(ParseJson, WhiteSpaceAroundTheValueIsAllowed)
{
    EXPECT_TRUE(parse_ok(" \t\r\n[ 1 , 2 ] \n").items().size() == 2);
}

TEST(ParseJson, RefusesWhatIsNotOneJsonValue)
{
    struct Row {
        char const* name;
        std::string text;
        char const* names; // part of the error text
    };
    std::vector<Row> const rows {
        { "empty input", "", "line 1, column 1" },
        { "trailing content", "{} x", "column 4" },
        { "two values", "1 2", "syntax error" },
        { "unterminated object", R"({"a":1)", "syntax error" },
        { "single quotes", "'a'", "syntax error" },
        { "leading zero", "01", "syntax error" },
        { "bare control character in string", "\"a\x01\"", "control character" },
        { "ill-formed UTF-8", "\"\xC3(\"", "UTF-8" },
        { "lone surrogate escape", R"("\ud800")", "surrogate" },
        { "number beyond a double", "1e400", "number overflow" },
        { "comment", "/* c */ 1", "syntax error" },
        { "nesting too deep", std::string(k_json_max_depth + 1, '['), "nesting deeper than 128 levels" },
    };
    for (auto const& row : rows) {
        auto const parsed = parse_json(row.text);
        ASSERT_FALSE(parsed.has_value()) << row.name;
        EXPECT_TRUE(parsed.error().starts_with("invalid JSON: ")) << row.name << ": " << parsed.error();
        EXPECT_NE(parsed.error().find(row.names), std::string::npos) << row.name << ": " << parsed.error();
    }
}

TEST(ParseJson, NestingUpToTheLimitIsAccepted)
{
    // Exactly k_json_max_depth nested arrays parse; one level more is refused with the nesting
    // error.
    std::string const text = std::string(k_json_max_depth, '[') + std::string(k_json_max_depth, ']');
    auto const parsed = parse_json(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->kind(), JsonKind::Array);
}

} // namespace
} // namespace tavrin::base
