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
    std::vector<ReferencesCase> const rows{
        {"both, repeated id kept", "<A> <B>", "<B>", "<A> <B> <B>"},
        {"only in-reply-to", "", "<C>", "<C>"},
        {"trailing blank trimmed", "<A> ", "", "<A>"},
        {"neither", "", "", ""},
        {"unicode space trimmed", "\xC2\xA0<A>\xE2\x80\x83", "", "<A>"},
        {"references cut to 8192 characters", long_ids, "<C>", std::string(8192, 'a') + " <C>"},
        {"cut counts characters not bytes", std::string(8200, 'b'), "", std::string(8192, 'b')},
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
    EXPECT_EQ(*fields, (HeaderFields{"first", "a@b", "", "<x@y>", "<p@q>"}));
}

TEST(ReadHeaderFields, EmptySectionHasNoFieldsAndGarbageIsRefused)
{
    EXPECT_EQ(read_header_fields("\r\n"), HeaderFields{});
    EXPECT_EQ(read_header_fields(""), HeaderFields{});
    EXPECT_FALSE(read_header_fields("this is not a header line\r\nSubject: x\r\n\r\n").has_value());
}

} // namespace
} // namespace tavrin::provider
