#include "provider/header_fields.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavrin::provider {
namespace {

struct ReferencesCase {
    char const* name;
    std::string references;
    std::string in_reply_to;
    std::string expected;
};

TEST(JoinReferences, JoinsCutsAndTrimsWithoutDeduplicating)
{
    std::string const long_ids(10000, 'a');
    std::vector<ReferencesCase> const rows {
        { "both, repeated id kept", "<A> <B>", "<B>", "<A> <B> <B>" },
        { "only in-reply-to", "", "<C>", "<C>" },
        { "trailing blank trimmed", "<A> ", "", "<A>" },
        { "neither", "", "", "" },
        { "unicode space trimmed", "\xC2\xA0<A>\xE2\x80\x83", "", "<A>" },
        { "references cut to 8192 characters", long_ids, "<C>", std::string(8192, 'a') + " <C>" },
        { "cut counts characters not bytes", std::string(8200, 'b'), "", std::string(8192, 'b') },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(join_references(row.references, row.in_reply_to), row.expected);
    }
    std::string two_byte;
    for (int i = 0; i < 8200; ++i)
        two_byte += "\xC3\xA9";
    std::string kept;
    for (int i = 0; i < 8192; ++i)
        kept += "\xC3\xA9";
    EXPECT_EQ(join_references(two_byte, ""), kept);
}

TEST(ReadHeaderFields, TakesTheFirstFieldOfEachNameInAnyCase)
{
    auto fields = read_header_fields("SUBJECT: first\r\nsubject: second\r\nfrom: a@b\r\n"
                                     "Message-Id: <x@y>\r\nIn-Reply-To: <p@q>\r\n\r\n");
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(*fields, (HeaderFields { "first", "a@b", "", "<x@y>", "<p@q>" }));
}

TEST(ReadHeaderFields, EmptySectionHasNoFieldsAndGarbageIsRefused)
{
    EXPECT_EQ(read_header_fields("\r\n"), HeaderFields {});
    EXPECT_EQ(read_header_fields(""), HeaderFields {});
    EXPECT_FALSE(read_header_fields("this is not a header line\r\nSubject: x\r\n\r\n").has_value());
}

struct HostileValueCase {
    char const* name;
    std::string value;
    std::string expected;
};

// Bytes of the old forms above U+10FFFF, raw or inside an encoded word of a
// charset nobody knows, come out of every field as U+FFFD, so the store
// takes the header like any other.
TEST(ReadHeaderFields, MakesEveryFieldWellFormed)
{
    std::string const r = "\xEF\xBF\xBD";
    std::vector<HostileValueCase> const rows {
        { "raw F4 90 80 80", "a\xF4\x90\x80\x80z", "a" + r + r + r + r + "z" },
        { "raw F5", "\xF5\x98\x98\x98", r + r + r + r },
        { "raw five-byte form", "\xF8\x88\x80\x80\x80", r + r + r + r + r },
        { "raw six-byte form", "\xFC\x84\x80\x80\x80\x80", r + r + r + r + r + r },
        { "encoded word of an unknown charset", "=?x-unknown?B?9JCAgA==?=", r + r + r + r },
        { "quoted encoded word of an unknown charset", "=?x-unknown?Q?a=F5=98=98=98b?=", "a" + r + r + r + r + "b" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto const fields = read_header_fields("Subject: " + row.value + "\r\nFrom: " + row.value
            + "\r\nDate: " + row.value + "\r\nMessage-ID: <" + row.value + "@x>\r\nReferences: <" + row.value
            + "@y>\r\nIn-Reply-To: <" + row.value + "@z>\r\n\r\n");
        ASSERT_TRUE(fields.has_value());
        EXPECT_EQ(*fields,
            (HeaderFields { row.expected, row.expected, row.expected, "<" + row.expected + "@x>",
                "<" + row.expected + "@y> <" + row.expected + "@z>" }));
    }
}

} // namespace
} // namespace tavrin::provider
