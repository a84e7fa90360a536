// The store's UTF-8 rules decide what text it refuses to store and which
// characters end a message identifier.
#include "base/utf8.h"

#include <gtest/gtest.h>
#include <string>

namespace tavrin::base {
namespace {

TEST(Utf8, ValidityFollowsTheEncodingRules)
{
    struct Case {
        char const* name;
        std::string text;
        bool valid;
    };
    // F4 8F BF BF encodes U+10FFFF, the last code point. C0 AF is an overlong slash. ED A0 80
    // encodes the surrogate U+D800. F8 is never a valid lead byte.
    Case const cases[] = {
        { "empty", "", true },
        { "ASCII with a NUL", std::string("a\0b", 3), true },
        { "two-, three- and four-byte forms", "\u00e9\u20ac\U0001F600", true },
        { "highest code point", "\xF4\x8F\xBF\xBF", true },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", false },
        { "overlong slash", "\xC0\xAF", false },
        { "overlong three-byte", "\xE0\x80\xAF", false },
        { "surrogate", "\xED\xA0\x80", false },
        { "stray continuation", "\x80", false },
        { "cut short", "\xE2\x82", false },
        { "lead byte F8", "\xF8\x88\x80\x80\x80", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    }
}

TEST(Utf8, WhiteSpaceIsTheUnicodePropertyNotJustAscii)
{
    // 0x85 (NEL) and 0xA0 (no-break space) are outside ASCII but have the White_Space property.
    char32_t const spaces[] = { 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029,
        0x202F, 0x205F, 0x3000 };
    for (char32_t const c : spaces) {
        EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
    }
    // Zero width space, U+180E, the byte order mark and the word joiner look spaceless and lack
    // White_Space.
    char32_t const others[] = { 0x08, 0x0E, 0x1F, 0x21, 0x200B, 0x180E, 0xFEFF, 0x2060 };
    for (char32_t const c : others) {
        EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
    }

    EXPECT_TRUE(contains_unicode_white_space("abc\u2009def"));
    // A malformed byte is skipped, not mistaken for a space or an end.
    EXPECT_FALSE(contains_unicode_white_space("ab\xC2x"));
    // The first C2 is malformed and skipped; the following C2 A0 decodes to U+00A0, a space.
    EXPECT_TRUE(contains_unicode_white_space("ab\xC2\xC2\xA0"));
}

} // namespace
} // namespace tavrin::base
