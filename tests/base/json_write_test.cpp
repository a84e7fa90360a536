/*
 * Checks json_string and JsonObjectWriter. Strings are quoted with only quotes, backslashes and
 * control characters escaped. Malformed UTF-8 is replaced per byte with replacement characters,
 * and the output parses back as JSON. The writer emits members in call order with no spaces.
 */
#include "base/json_value.h"
#include "base/json_write.h"

#include <gtest/gtest.h>
#include <string>

namespace tavrin::base {
namespace {

TEST(JsonString, EscapesOnlyQuotesBackslashAndControls)
{
    struct Row {
        std::string text;
        std::string json;
    };
    Row const rows[] = {
        { "", R"("")" },
        { "plain / text", R"("plain / text")" },
        { "say \"hi\"", R"("say \"hi\"")" },
        { "C:\\mail", R"("C:\\mail")" },
        { "\b\t\n\f\r", R"("\b\t\n\f\r")" },
        { std::string("\0", 1), R"("\u0000")" },
        { "\x01\x0B\x1B\x1F", R"("\u0001\u000b\u001b\u001f")" },
        { "\x7F", "\"\x7F\"" },
        { "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"" },
        { "</script>", R"("</script>")" },
    };
    for (auto const& row : rows) {
        EXPECT_EQ(json_string(row.text), row.json) << row.json;
    }
}

TEST(JsonString, IllFormedUtf8BecomesReplacementCharacters)
{
    std::string const replacement = "\xEF\xBF\xBD";
    struct Row {
        char const* name;
        std::string text;
        std::string json;
    };
    // Each byte that cannot start or continue a valid sequence becomes one replacement character,
    // so a three-byte encoded surrogate yields three.
    Row const rows[] = {
        { "stray continuation", "a\x80z", "\"a" + replacement + "z\"" },
        { "latin-1 byte", "caf\xE9", "\"caf" + replacement + "\"" },
        { "cut short at end", "a\xE2\x82", "\"a" + replacement + replacement + "\"" },
        { "overlong slash", "\xC0\xAF", "\"" + replacement + replacement + "\"" },
        { "encoded surrogate", "\xED\xA0\x80", "\"" + replacement + replacement + replacement + "\"" },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", "\"" + replacement + replacement + replacement + replacement + "\"" },
        { "highest code point kept", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\"" },
    };
    for (auto const& row : rows) {
        auto const json = json_string(row.text);
        EXPECT_EQ(json, row.json) << row.name;
        // The output must itself be accepted by the parser.
        EXPECT_TRUE(parse_json(json).has_value()) << row.name;
    }
}

TEST(JsonString, ReadsBackAsTheSameText)
{
    std::string text;
    // Every ASCII value, controls included, must survive the round trip.
    for (int c = 0; c < 0x80; ++c) {
        text += static_cast<char>(c);
    }
    text += "\xC3\xA9\xF0\x9F\x98\x80";
    auto const parsed = parse_json(json_string(text));
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->text(), text);
}

TEST(JsonObjectWriter, WritesMembersCompactlyInOrder)
{
    std::string out;
    // Each call adds one member and returns the writer for chaining. raw() inserts its text
    // unquoted, and close() ends the object.
    JsonObjectWriter(out)
        .text("a\"", "x")
        .unsigned_number("u", 18446744073709551615u)
        .signed_number("s", -9223372036854775807 - 1)
        .boolean("t", true)
        .boolean("f", false)
        .raw("n", "null")
        .close();
    EXPECT_EQ(out, R"({"a\"":"x","u":18446744073709551615,"s":-9223372036854775808,"t":true,"f":false,"n":null})");

    std::string empty;
    JsonObjectWriter(empty).close();
    EXPECT_EQ(empty, "{}");
}

} // namespace
} // namespace tavrin::base
