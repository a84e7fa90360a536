/*
 * Tests find_plain_text over message shapes and ParsedMessage::parse on leading blank lines, a
 * leading empty line, huge fields and unclosed encoded-word openings. It also covers the fixed
 * no-plain-text notice and remove_transfer_encoding. Structure rows go through expect_plain_texts,
 * which requires each parse to succeed and compares the plain text found with the row,
 * std::nullopt meaning none.
 */
#include "provider/header_fields.h"
#include "provider/plain_text.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::provider {
namespace {

// The html part comes first, so the search must pass over a non-plain alternative.
std::string const k_alternative_html_first = "Content-Type: multipart/alternative; boundary=a\r\n\r\n"
                                             "--a\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n"
                                             "--a\r\nContent-Type: text/plain\r\n\r\nplain version\r\n--a--\r\n";

// The plain part inside the nested alternative comes before the attached text file in document
// order, so it is the one found.
std::string const k_mixed_with_attachment
    = "Content-Type: multipart/mixed; boundary=m\r\n\r\n"
      "--m\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
      "--a\r\nContent-Type: text/plain\r\n\r\ninside alternative\r\n"
      "--a\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--a--\r\n"
      "--m\r\nContent-Type: text/plain; name=notes.txt\r\nContent-Disposition: attachment; filename=notes.txt\r\n\r\n"
      "attached file\r\n--m--\r\n";

// The only text/plain part is marked as an attachment, and the row still expects it to be found.
std::string const k_attachment_only_text = "Content-Type: multipart/mixed; boundary=m\r\n\r\n"
                                           "--m\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n"
                                           "--m\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\n"
                                           "the attachment\r\n--m--\r\n";

// The one text/plain part declares base64 but holds only '@' characters, which base64 does not
// use, so no plain text can be taken from it.
std::string const k_broken_base64_only = "Content-Type: multipart/mixed; boundary=m\r\n\r\n"
                                         "--m\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                                         "@@@@\r\n--m\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n--m--\r\n";

std::string const k_forwarded_message_only = "Content-Type: multipart/mixed; boundary=m\r\n\r\n"
                                             "--m\r\nContent-Type: message/rfc822\r\n\r\n"
                                             "Subject: inner\r\n\r\ninner text\r\n--m--\r\n";

struct StructureCase {
    char const* name;
    std::string raw;
    std::optional<std::string> expected;
};

void expect_plain_texts(std::vector<StructureCase> const& rows)
{
    for (auto const& row : rows) {
        // SCOPED_TRACE adds the row's name to any failure in this pass of the loop.
        SCOPED_TRACE(row.name);
        auto message = ParsedMessage::parse(row.raw);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(find_plain_text(*message), row.expected);
    }
}

TEST(FindPlainText, FirstPlainPartInDocumentOrderWins)
{
    // The first row has no Content-Type at all, which MIME reads as text/plain, so its whole body
    // is the text.
    std::vector<StructureCase> const rows {
        { "single part without content type", "Subject: x\r\n\r\njust text", "just text" },
        { "alternative with html first", k_alternative_html_first, "plain version" },
        { "nested alternative before attached text", k_mixed_with_attachment, "inside alternative" },
        { "text marked as attachment still counts", k_attachment_only_text, "the attachment" },
        { "html only", "Content-Type: text/html\r\n\r\n<p>x</p>", std::nullopt },
        { "broken base64 and nothing else", k_broken_base64_only, std::nullopt },
        { "embedded message is not searched", k_forwarded_message_only, std::nullopt },
    };
    expect_plain_texts(rows);
}

// Some senders put a line of blanks before the header block; the message is
// still read, headers and structure included.
TEST(ParsedMessage, ReadsPastLeadingWhiteSpaceLines)
{
    std::string const image_mail = "Content-Type: multipart/mixed; boundary=m\r\n\r\n"
                                   "--m\r\nContent-Type: text/plain\r\n\r\nsee the picture\r\n"
                                   "--m\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                                   "iVBORw0KGgo=\r\n--m--\r\n";
    // The third row mixes LF-only blank lines with a CRLF message. The last row puts an enclosed
    // message before the outer text, and the outer text is still the one found.
    std::vector<StructureCase> const rows {
        { "a line of blanks", " \r\n" + image_mail, "see the picture" },
        { "a line of a tab", "\t\r\n" + image_mail, "see the picture" },
        { "several such lines, LF only", "  \n \t \n" + image_mail, "see the picture" },
        { "an enclosed message after a blank line",
            " \r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
            "--m\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner text\r\n"
            "--m\r\nContent-Type: text/plain\r\n\r\nouter text\r\n--m--\r\n",
            "outer text" },
    };
    expect_plain_texts(rows);
}

// Each CRLF loses its CR. Searching again from the same index is enough, because that index now
// holds the LF: "a\r\n\r\nb" becomes "a\n\nb".
std::string with_lf_line_ends(std::string text)
{
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
    }
    return text;
}

// The header block ends at the first empty line, so a message that starts
// with one has no header fields: all of it is its body, which without a
// Content-Type is plain text.
TEST(ParsedMessage, MessageStartingWithAnEmptyLineIsAllBody)
{
    std::vector<StructureCase> const crlf_rows {
        { "a line that looks like a field", "\r\nNote: see below\r\n\r\nthe text\r\n",
            "Note: see below\r\n\r\nthe text\r\n" },
        { "a line of text", "\r\nJust some text\r\n", "Just some text\r\n" },
        { "a whole message after it", "\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n",
            "Content-Type: text/html\r\n\r\n<p>x</p>\r\n" },
        { "a line of blanks, then the empty line", " \r\n\r\nJust some text\r\n", "Just some text\r\n" },
        { "a line of blanks is still passed over", " \r\nSubject: x\r\n\r\nthe text\r\n", "the text\r\n" },
    };
    // Each row runs twice: once as written, and once with every CRLF turned to LF in both the raw
    // text and the expected text. Every row has an expected value, so *row.expected is always
    // defined.
    for (auto const& row : crlf_rows) {
        for (bool const lf : { false, true }) {
            SCOPED_TRACE(std::string(row.name) + (lf ? " (LF)" : " (CRLF)"));
            auto const message = ParsedMessage::parse(lf ? with_lf_line_ends(row.raw) : row.raw);
            ASSERT_TRUE(message.has_value());
            EXPECT_EQ(find_plain_text(*message), lf ? with_lf_line_ends(*row.expected) : *row.expected);
        }
    }
    // With the Subject line in the body, GMime reports no subject at all, a null pointer rather
    // than empty text.
    auto const message = ParsedMessage::parse("\r\nSubject: not a field\r\n\r\nbody\r\n");
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(g_mime_message_get_subject(message->gmime()), nullptr);
}

// A field of megabytes in the header block is cut before the parser sees
// it; the fields after it and the body are read as before.
TEST(ParsedMessage, CutsHugeHeaderFieldsAndKeepsTheRest)
{
    std::string const huge(5'000'000, 'x');
    std::string folded;
    // Appends 15-byte fold lines until there are at least 200,000 bytes: 13,334 of them, 200,010
    // bytes. This gives a field made of many short lines rather than one long one.
    while (folded.size() < 200'000) {
        folded += "\r\n folded words";
    }
    // In the third row, the first line is "X-Long: " plus k_max_field_bytes − 10 bytes plus CRLF,
    // which is 8 + (k_max_field_bytes − 10) + 2 = k_max_field_bytes bytes. The fold that follows
    // therefore starts right at the bound, and the body after it must still decode.
    std::vector<StructureCase> const rows {
        { "one line",
            "Subject: " + huge
                + "\r\nContent-Type: text/plain; charset=utf-8\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\nw6l0w6k=\r\n",
            "\xC3\xA9t\xC3\xA9" },
        { "folded lines", "Subject: a" + folded + "\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n", std::nullopt },
        { "cut right after a line end",
            "X-Long: " + std::string(k_max_field_bytes - 10, 'y') + "\r\n more" + huge
                + "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\na=3Db",
            "a=b" },
    };
    expect_plain_texts(rows);
}

// Openings of encoded words that never close, which any sender can write in
// any field of any part: the parts around them are read as they stand, the
// text part found, whatever the fields hold (a reading that searched for
// each opening's close would take hours over the larger rows).
TEST(ParsedMessage, ReadsPartsWhoseFieldsHoldUnclosedOpenings)
{
    // Repeats the 7-byte opening until the asked size is reached: 60,000 gives 8,572 copies
    // (60,004 bytes) and 1,000,000 gives 142,858 copies (1,000,006 bytes).
    auto openings = [](std::size_t bytes) {
        std::string text;
        while (text.size() < bytes) {
            text += "=?a?B?x";
        }
        return text;
    };
    std::string const field = openings(60'000);
    std::string const part_field = openings(1'000'000);
    // Builds a mixed message whose text part carries the given fields, followed by an image part.
    auto mixed = [](std::string const& text_part_fields) {
        return "Subject: x\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\n" + text_part_fields
            + "\r\n\r\nthe text\r\n--m\r\nContent-Type: image/png\r\n\r\nAAAA\r\n--m--\r\n";
    };
    // The multipart rows expect "the text" without its CRLF, because the line break before a
    // boundary line belongs to the boundary. The single-part first row keeps "\r\n".
    std::vector<StructureCase> const rows {
        { "the message's own fields",
            "Subject: " + field + "\r\nMessage-ID: " + field + "\r\nDate: " + field
                + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nthe text\r\n",
            "the text\r\n" },
        { "a part's description", mixed("Content-Type: text/plain\r\nContent-Description: " + part_field), "the text" },
        { "a part's identifier and location",
            mixed("Content-Type: text/plain\r\nContent-Id: " + part_field + "\r\nContent-Location: " + field),
            "the text" },
        { "a part's parameter", mixed("Content-Type: text/plain; name=\"" + part_field + "\""), "the text" },
        { "an enclosed message's subject",
            "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: message/rfc822\r\n\r\n"
            "Subject: "
                + part_field + "\r\n\r\ninner text\r\n--m\r\nContent-Type: text/plain\r\n\r\nouter text\r\n--m--\r\n",
            "outer text" },
    };
    expect_plain_texts(rows);
}

TEST(NoPlainTextNotice, IsTheFixedText)
{
    EXPECT_EQ(no_plain_text_notice(),
        "This message has no plain-text alternative. HTML viewing is disabled in this milestone.");
    EXPECT_EQ(no_plain_text_notice().size(), 87u);
}

// expected is std::nullopt where the body must be refused rather than decoded.
struct TransferCase {
    char const* name;
    std::string body;
    std::string encoding;
    std::optional<std::string> expected;
};

TEST(RemoveTransferEncoding, DecodesBase64AndQuotedPrintableStrictlyEnough)
{
    // Base64 accepts line breaks, any case of the encoding name and missing padding. It refuses a
    // foreign character, padding before the end, and a lone fifth character, which carries only 6
    // bits. Quoted-printable drops the soft break "=\r\n" and decodes =3D and =E9, but keeps an
    // '=' not followed by two hex digits. Other encodings pass the body through unchanged.
    std::vector<TransferCase> const rows {
        { "base64 with line breaks", "aGVs\r\nbG8=\r\n", "base64", "hello" },
        { "base64 name in any case", "aGk=", "BASE64", "hi" },
        { "base64 without padding", "aGk", "base64", "hi" },
        { "base64 foreign character", "aGk*", "base64", std::nullopt },
        { "base64 padding in the middle", "aG==aGk=", "base64", std::nullopt },
        { "base64 dangling character", "aGVsb", "base64", std::nullopt },
        { "quoted-printable", "a=3Db=\r\nc =E9", "quoted-printable", "a=bc \xE9" },
        { "quoted-printable stray equals kept", "50=% off=", "quoted-printable", "50=% off=" },
        { "8bit as is", "caf\xE9", "8bit", "caf\xE9" },
        { "unknown as is", "x", "x-token", "x" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(remove_transfer_encoding(row.body, row.encoding), row.expected);
    }
}

} // namespace
} // namespace tavrin::provider
