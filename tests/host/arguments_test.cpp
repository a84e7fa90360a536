#include "host/arguments.h"

#include <gtest/gtest.h>

namespace tavrin::host {
namespace {

// Decoding as the commands do it: the key, then the value's kind and range.
TEST(Arguments, IntegerArgumentsTakeOnlyJsonIntegersInRange)
{
    struct Row {
        char const* json;
        bool u32_ok;
        bool i64_ok;
        char const* u32_reason; // the decoder's words after the prefix
    };
    Row const rows[] = {
        { "0", true, true, nullptr },
        { "4294967295", true, true, nullptr },
        { "-1", false, true, "invalid value: integer `-1`, expected u32" },
        { "4294967296", false, true, "invalid value: integer `4294967296`, expected u32" },
        { "9223372036854775807", false, true, nullptr },
        { "9223372036854775808", false, false, nullptr },
        { "1.5", false, false, "invalid type: floating point `1.5`, expected u32" },
        { "7.0", false, false, "invalid type: floating point `7.0`, expected u32" },
        { "\"7\"", false, false, "invalid type: string \"7\", expected u32" },
        { "null", false, false, "invalid type: null, expected u32" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.json);
        auto const args = Arguments::parse("headers", std::string { "{\"before\":" } + row.json + "}");
        ASSERT_TRUE(args.has_value());
        auto const as_u32 = args->u32("before");
        EXPECT_EQ(as_u32.has_value(), row.u32_ok);
        if (row.u32_reason != nullptr) {
            ASSERT_FALSE(as_u32.has_value());
            EXPECT_EQ(as_u32.error(), std::string { "invalid args `before` for command `headers`: " } + row.u32_reason);
        }
        EXPECT_EQ(args->i64("before").has_value(), row.i64_ok);
    }
}

TEST(Arguments, IdAsFractionOrStringIsRefusedWithTheDecodersWords)
{
    auto const fraction = Arguments::parse("undo_queued", R"({"id":1.5})");
    ASSERT_TRUE(fraction.has_value());
    EXPECT_EQ(fraction->i64("id").error(),
        "invalid args `id` for command `undo_queued`: invalid type: floating point `1.5`, expected i64");
    auto const text = Arguments::parse("undo_queued", R"({"id":"7"})");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->i64("id").error(),
        "invalid args `id` for command `undo_queued`: invalid type: string \"7\", expected i64");
}

TEST(Arguments, ARepeatedKeyTakesItsLastValue)
{
    // A repeated key: the last one counts, as the page's own map would keep it.
    auto const repeated = Arguments::parse("connect", R"({"password":"old","password":"new"})");
    ASSERT_TRUE(repeated.has_value());
    EXPECT_EQ(repeated->secret("password")->view(), "new");
}

TEST(Arguments, SecretIsTakenOutOfTheArgumentTree)
{
    auto const args = Arguments::parse("connect", R"({"password":"correct horse battery staple","user":"me","pin":7})");
    ASSERT_TRUE(args.has_value());
    // Read the way text() reads: a secret that is not a string is refused in the same words.
    EXPECT_EQ(args->secret("pin").error(), args->text("pin").error());
    EXPECT_EQ(args->secret("none").error(), "command connect missing required key none");
    auto const secret = args->secret("password");
    ASSERT_TRUE(secret.has_value());
    EXPECT_EQ(secret->view(), "correct horse battery staple");
    // The tree kept no copy; the other arguments are untouched.
    EXPECT_EQ(args->text("password"), "");
    EXPECT_EQ(args->text("user"), "me");
}

} // namespace
} // namespace tavrin::host
