#include "provider/header_fields.h"
#include "reference_header_reader.h"
#include "support/file_contents.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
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
    for (int i = 0; i < 8200; ++i) {
        two_byte += "\xC3\xA9";
    }
    std::string kept;
    for (int i = 0; i < 8192; ++i) {
        kept += "\xC3\xA9";
    }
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

struct NamedInput {
    std::string name;
    std::string bytes;
};

std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Every seed of the fuzz corpora that reach the header reader, whole, cut
// after its header block, and with its line ends turned both ways.
std::vector<NamedInput> corpus_inputs()
{
    std::vector<NamedInput> inputs;
    for (char const* corpus : { "header_fields", "plain_text", "imap_answers" }) {
        for (auto const& entry :
            std::filesystem::directory_iterator(std::filesystem::path(TAVRIN_FUZZ_CORPUS_DIR) / corpus)) {
            std::string const name = std::string(corpus) + "/" + entry.path().filename().string();
            std::string const bytes = test_files::read_file(entry.path());
            inputs.push_back({ name, bytes });
            if (std::size_t const end = bytes.find("\r\n\r\n"); end != std::string::npos) {
                inputs.push_back({ name + " (header block)", bytes.substr(0, end + 4) });
            }
            inputs.push_back({ name + " (LF)", replace_all(bytes, "\r\n", "\n") });
            inputs.push_back({ name + " (CRLF)", replace_all(replace_all(bytes, "\r\n", "\n"), "\n", "\r\n") });
        }
    }
    return inputs;
}

// The block reader must give every field exactly as the whole-message
// reader did, and refuse exactly the sections it refused.
TEST(ReadHeaderFields, AgreesWithTheWholeMessageReaderOverTheCorpora)
{
    std::vector<NamedInput> const inputs = corpus_inputs();
    ASSERT_FALSE(inputs.empty()) << "no corpus under " << TAVRIN_FUZZ_CORPUS_DIR;
    for (NamedInput const& input : inputs) {
        SCOPED_TRACE(input.name);
        EXPECT_THAT(testing::unexpected_differences(input.bytes), ::testing::IsEmpty());
    }
}

// A section may end anywhere: inside a name, a value, a line end or a fold.
TEST(ReadHeaderFields, AgreesWithTheWholeMessageReaderWhereverTheSectionEnds)
{
    auto const directory = std::filesystem::path(TAVRIN_FUZZ_CORPUS_DIR) / "header_fields";
    for (auto const& entry : std::filesystem::directory_iterator(directory)) {
        std::string const bytes = test_files::read_file(entry.path());
        // The long seeds add nothing a short one does not show at its end.
        if (bytes.size() > 1024) {
            continue;
        }
        for (std::size_t length = 0; length <= bytes.size(); ++length) {
            SCOPED_TRACE(entry.path().filename().string() + " cut at " + std::to_string(length));
            EXPECT_THAT(testing::unexpected_differences(bytes.substr(0, length)), ::testing::IsEmpty());
        }
    }
}

struct BufferCase {
    char const* name;
    std::string section;
};

// Where a line outgrows the MIME library's 4 KiB read buffer, its parser
// refuses the block or loses the field after the line; the block reader
// reads the lines as they stand, and the differential check expects the
// two to differ there.
TEST(ReadHeaderFields, ReadsLinesLongerThanTheLibrarysBufferAsTheyStand)
{
    std::vector<BufferCase> const rows {
        { "blanks between the name and its colon", "Subject" + std::string(5000, ' ') + ": hi\r\nFrom: a@b\r\n\r\n" },
        { "a long mbox From line", "From " + std::string(5000, 'x') + "\r\nSubject: hi\r\nFrom: a@b\r\n\r\n" },
        { "short mbox From lines past the buffer",
            [] {
                std::string lines;
                for (int i = 0; i < 50; ++i) {
                    lines += "From " + std::string(93, 'x') + "\r\n";
                }
                return lines + "Subject: hi\r\nFrom: a@b\r\n\r\n";
            }() },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto const fields = read_header_fields(row.section);
        ASSERT_TRUE(fields.has_value());
        EXPECT_EQ(fields->subject, "hi");
        EXPECT_EQ(fields->from, "a@b");
        // The library's parser really does read these otherwise.
        EXPECT_NE(testing::read_header_fields_through_message(row.section), fields);
        EXPECT_THAT(testing::unexpected_differences(row.section), ::testing::IsEmpty());
    }
}

struct SplitSubjectCase {
    char const* name;
    std::string raw;
    std::string expected;
};

// Mailers split a long subject over several encoded words on folded lines,
// each word padded on its own; every word counts, and the white space
// between adjacent encoded words does not.
TEST(ReadHeaderFields, JoinsTheWordsOfASplitSubject)
{
    std::vector<SplitSubjectCase> const rows {
        { "two padded base64 words", "=?utf-8?B?U2ltcGxlIHRleHQ=?=\r\n =?utf-8?B?IG1vcmU=?=", "Simple text more" },
        { "five words, the first padded",
            "=?utf-8?B?TXlTdXJ2ZXk=?=\r\n =?utf-8?B?LmNvbTogWW91?=\r\n =?utf-8?B?IGhhdmUgYSBz?=\r\n"
            " =?utf-8?B?dXJ2ZXkgd2Fp?=\r\n =?utf-8?B?dGluZyE=?=",
            "MySurvey.com: You have a survey waiting!" },
        { "folded with a tab, lower-case b", "=?UTF-8?b?w6k=?=\r\n\t=?utf-8?B?w6k=?=", "\xC3\xA9\xC3\xA9" },
        { "a character split over two padded words", "=?utf-8?B?ww==?= =?utf-8?B?qQ==?=", "\xC3\xA9" },
        { "padded words without white space", "=?utf-8?B?YQ==?==?utf-8?B?Yg==?=", "ab" },
        { "a padded run between plain words", "Re: =?utf-8?B?YQ==?= =?utf-8?B?Yg==?= again", "Re: ab again" },
        { "mixed charsets", "=?iso-8859-1?Q?caf=E9?= =?utf-8?B?IGNyw6htZQ==?=", "caf\xC3\xA9 cr\xC3\xA8me" },
        { "quoted-printable then base64", "=?utf-8?Q?Hello?= =?utf-8?B?IHdvcmxk?=", "Hello world" },
        { "base64 then quoted-printable", "=?utf-8?B?SGVsbG8=?= =?utf-8?Q?_world?=", "Hello world" },
        { "quoted-printable words split in a triplet", "=?utf-8?Q?caf=C3?= =?utf-8?Q?=A9?=", "caf\xC3\xA9" },
        { "base64 split inside a quartet", "=?utf-8?B?U2ltc?= =?utf-8?B?GxlIHRleHQ=?=", "Simple text" },
        { "words apart keep the text between", "=?utf-8?B?YQ==?= b =?utf-8?B?Yw==?=", "a b c" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto const fields = read_header_fields("Subject: " + row.raw + "\r\nFrom: " + row.raw + "\r\n\r\n");
        ASSERT_TRUE(fields.has_value());
        EXPECT_EQ(fields->subject, row.expected);
        EXPECT_EQ(fields->from, row.expected);
    }
}

// A field of any size costs no more than its first k_max_field_bytes; the
// cut never splits a character.
TEST(ReadHeaderFields, CutsAHugeFieldBeforeReadingIt)
{
    std::string const huge_ascii(5 * 1024 * 1024, 'a');
    auto fields = read_header_fields("Subject:" + huge_ascii + "\r\nFrom: a@b\r\n\r\n");
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->subject, std::string(k_max_field_bytes, 'a'));
    EXPECT_EQ(fields->from, "a@b");

    std::string huge_accents;
    for (std::size_t i = 0; i < k_max_field_bytes; ++i) {
        huge_accents += "\xC3\xA9";
    }
    // The raw value starts with the blank after the colon, so the cut falls
    // inside a character and takes the whole character off.
    fields = read_header_fields("Subject: " + huge_accents + "\r\n\r\n");
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->subject, huge_accents.substr(0, k_max_field_bytes - 2));

    std::string folded;
    while (folded.size() < 2 * k_max_field_bytes) {
        folded += "=?utf-8?B?w6k=?=\r\n ";
    }
    fields = read_header_fields("References: <a@b>\r\nSubject: " + folded + "\r\n\r\n");
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->references, "<a@b>");
    EXPECT_LT(fields->subject.size(), k_max_field_bytes);
    EXPECT_TRUE(fields->subject.starts_with("\xC3\xA9\xC3\xA9"));
}

} // namespace
} // namespace tavrin::provider
