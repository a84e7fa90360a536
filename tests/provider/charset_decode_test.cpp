/*
 * Table tests for decode_charset, which turns bytes in a labelled charset into UTF-8, and for
 * well_formed_utf8, which repairs UTF-8 text. Each row carries a name for the failure trace.
 */
#include "provider/charset_decode.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavrin::provider {
namespace {

struct CharsetCase {
    char const* name;
    std::string bytes;
    std::string label;
    std::string expected;
};

TEST(DecodeCharset, FollowsTheWebLabelTable)
{
    // Labels are trimmed and matched without regard to case. The ISO-8859-1 and us-ascii labels
    // decode as windows-1252, while an unknown or empty label falls back to latin-1, so the same
    // bytes come out differently in those rows. A leading byte-order mark outranks the label, and
    // the replacement label turns the whole input into one U+FFFD.
    std::vector<CharsetCase> const rows {
        { "utf-8", "caf\xC3\xA9", "utf-8", "caf\xC3\xA9" },
        { "label trimmed and any case", "caf\xC3\xA9", "  UTF8 ", "caf\xC3\xA9" },
        { "latin-1 label is windows-1252", "\x80\xE9", "ISO-8859-1", "\xE2\x82\xAC\xC3\xA9" },
        { "us-ascii label is windows-1252", "\x93q\x94", "us-ascii", "\xE2\x80\x9Cq\xE2\x80\x9D" },
        { "unassigned windows-1252 byte maps to itself", "\x81", "windows-1252", "\xC2\x81" },
        { "iso-8859-2", "\xB1", "latin2", "\xC4\x85" },
        { "koi8-r", "\xC1", "koi8-r", "\xD0\xB0" },
        { "shift_jis", "\x82\xA0", "shift_jis", "\xE3\x81\x82" },
        { "utf-16le label", std::string("h\0i\0", 4), "utf-16", "hi" },
        { "utf-16be", std::string("\0h\0i", 4), "utf-16be", "hi" },
        { "utf-7", "+AOk-", "utf-7", "\xC3\xA9" },
        { "replacement encoding", "anything", "iso-2022-kr", "\xEF\xBF\xBD" },
        { "unknown label reads as latin-1", "\x80\xE9", "x-made-up", "\xC2\x80\xC3\xA9" },
        { "empty label reads as latin-1", "\xE9", "", "\xC3\xA9" },
        { "utf-8 bom over latin label", "\xEF\xBB\xBF\xC3\xA9", "iso-8859-1", "\xC3\xA9" },
        { "utf-16le bom over utf-8 label", std::string("\xFF\xFEh\0", 4), "utf-8", "h" },
        { "utf-16be bom", std::string("\xFE\xFF\0h", 4), "windows-1252", "h" },
        { "malformed utf-8 byte",
            "a\xFF"
            "b",
            "utf-8",
            "a\xEF\xBF\xBD"
            "b" },
        { "truncated utf-8 sequence", "a\xE2\x82", "utf-8", "a\xEF\xBF\xBD" },
        { "surrogate in utf-8", "\xED\xA0\x80", "utf-8", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "lone surrogate in utf-16", std::string("\x00\xD8x\0", 4), "utf-16le", "\xEF\xBF\xBDx" },
        { "odd utf-16 length", std::string("h\0i", 3), "utf-16le", "h\xEF\xBF\xBD" },
        { "malformed shift_jis byte", "a\x82", "shift_jis", "a\xEF\xBF\xBD" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // Bad input yields replacement characters, not an error: a truncated UTF-8 sequence or an
        // odd trailing UTF-16 byte becomes one U+FFFD, while an encoded surrogate becomes three.
        EXPECT_EQ(decode_charset(row.bytes, row.label), row.expected);
    }
}

struct SanitiseCase {
    char const* name;
    std::string bytes;
    std::string expected;
};

// Each maximal ill-formed subsequence is one U+FFFD; well-formed text,
// NUL included, passes unchanged.
TEST(WellFormedUtf8, ReplacesEachIllFormedSequenceAndKeepsTheRest)
{
    // r is U+FFFD in UTF-8, the mark each rejected sequence leaves.
    std::string const r = "\xEF\xBF\xBD";
    std::vector<SanitiseCase> const rows {
        { "empty", "", "" },
        { "ascii with nul", std::string("a\0b", 3), std::string("a\0b", 3) },
        { "two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E" },
        { "highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF" },
        { "byte order mark is kept", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx" },
        { "four-byte form above U+10FFFF", "a\xF4\x90\x80\x80z", "a" + r + r + r + r + "z" },
        { "lead byte F5", "\xF5\x98\x98\x98", r + r + r + r },
        { "old five-byte form", "\xF8\x88\x80\x80\x80", r + r + r + r + r },
        { "old six-byte form", "\xFC\x84\x80\x80\x80\x80", r + r + r + r + r + r },
        { "overlong two bytes", "\xC0\x80", r + r },
        { "overlong three bytes", "\xE0\x80\xAF", r + r + r },
        { "surrogate", "\xED\xA0\x80", r + r + r },
        { "stray continuation", "\x80x", r + "x" },
        { "cut short before ascii",
            "\xE2\x82"
            "A",
            r + "A" },
        { "cut short at the end", "x\xF0\x9D\x84", "x" + r },
        { "byte FF", "\xFF", r },
    };
    // Lead bytes F5, F8 and FC, forms above U+10FFFF, overlong forms and surrogates have no valid
    // prefix, so each of their bytes becomes its own U+FFFD. A sequence cut short counts once, so
    // E2 82 before A gives one mark and then A.
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(well_formed_utf8(row.bytes), row.expected);
    }
}

} // namespace
} // namespace tavrin::provider
