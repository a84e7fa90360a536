/*
 * Checks outgoing mail in two stages. validate_outgoing decides whether the sender and the
 * recipient each name exactly one mailbox. build_message produces the wire text, which
 * MessageReader parses back through GMime so its headers and body can be compared with what went
 * in. The parameterised suites hold one row per case and print each row by its name; a separate
 * test covers the three MessageIdRule choices. Two helpers check that an encoded Subject uses only
 * UTF-8 base64 encoded words and that every line ends in CRLF.
 */
#include "message_reader.h"
#include "provider/message_builder.h"
#include "provider/smtp_submission.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace tavrin::provider {
namespace {

using testing::MessageReader;

// Only the email varies between cases; the other fields are fixed filler.
mail::AccountConfig account_with_email(std::string email)
{
    return mail::AccountConfig { mail::AccountId { "acct" }, std::move(email), "imap.example.org", 993,
        "smtp.example.org", 587, "user" };
}

// Subject and body are fixed non-empty values, so only the recipient text decides validity.
mail::Outgoing outgoing_to(std::string to)
{
    return mail::Outgoing { std::move(to), "Subject", "Body" };
}

// One row: sender email, recipient text, and whether the pair must be accepted.
struct ValidityCase {
    char const* name;
    char const* email;
    char const* to;
    bool valid;
};

// Named in test output by its row name: the bytes of the row differ between builds.
void PrintTo(ValidityCase const& row, std::ostream* out)
{
    *out << row.name;
}

class ValidateOutgoingTest : public ::testing::TestWithParam<ValidityCase> { };

// Valid rows need only a value; invalid rows must fail with InvalidInput specifically.
TEST_P(ValidateOutgoingTest, AcceptsExactlyOneMailboxForSenderAndRecipient)
{
    auto const& c = GetParam();
    auto const result = validate_outgoing(account_with_email(c.email), outgoing_to(c.to));
    if (c.valid) {
        EXPECT_TRUE(result.has_value());
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), ProviderError::InvalidInput);
    }
}

// Accepted: a single mailbox with a display name, a quoted name holding a separator, a comment, a
// non-ASCII name, a single-label domain or an address literal. Refused on either side: lists
// joined by comma or semicolon (even a lone trailing or leading one), groups, malformed addresses,
// blanks and an injected line break.
INSTANTIATE_TEST_SUITE_P(Mailboxes, ValidateOutgoingTest,
    ::testing::Values(ValidityCase { "bare_recipient", "me@example.org", "bob@example.net", true },
        ValidityCase { "named_recipient", "me@example.org", "Bob Example <bob@example.net>", true },
        ValidityCase { "quoted_name_with_comma", "me@example.org", "\"Example, Bob\" <bob@example.net>", true },
        ValidityCase { "quoted_name_with_semicolon", "me@example.org", "\"Bob; Jr.\" <bob@example.net>", true },
        ValidityCase { "separator_in_comment", "me@example.org", "bob@example.net (Bob, Jr.)", true },
        ValidityCase { "non_ascii_name", "Jörg <me@example.org>", "Zoë <zoe@example.net>", true },
        ValidityCase { "single_label_domain", "alice@localhost", "bob@localhost", true },
        ValidityCase { "address_literal", "me@example.org", "bob@[127.0.0.1]", true },
        ValidityCase { "two_recipients", "me@example.org", "bob@example.net, carol@example.net", false },
        ValidityCase { "semicolon_list", "me@example.org", "Bob <bob@example.net>; Carol <carol@example.net>", false },
        ValidityCase { "trailing_semicolon", "me@example.org", "bob@example.net;", false },
        ValidityCase { "trailing_comma", "me@example.org", "Bob <bob@example.net>,", false },
        ValidityCase { "leading_comma", "me@example.org", ",bob@example.net", false },
        ValidityCase { "empty_recipient", "me@example.org", "", false },
        ValidityCase { "blank_recipient", "me@example.org", "   ", false },
        ValidityCase { "group_recipient", "me@example.org", "friends: bob@example.net;", false },
        ValidityCase { "no_domain", "me@example.org", "bob@", false },
        ValidityCase { "no_local_part", "me@example.org", "@example.net", false },
        ValidityCase { "no_at_sign", "me@example.org", "bob", false },
        ValidityCase { "double_dot_local", "me@example.org", "bo..b@example.net", false },
        ValidityCase { "hyphen_label", "me@example.org", "bob@-example.net", false },
        ValidityCase { "line_break", "me@example.org", "bob@example.net\r\nBcc: eve@example.com", false },
        ValidityCase { "unclosed_bracket", "me@example.org", "Bob <bob@example.net", false },
        ValidityCase { "bad_email", "not an address", "bob@example.net", false },
        ValidityCase { "empty_email", "", "bob@example.net", false },
        ValidityCase { "email_list", "me@example.org, you@example.org", "bob@example.net", false }),
    [](auto const& param_info) { return std::string { param_info.param.name }; });

// An empty subject and an empty body are no reason to refuse the message.
TEST(ValidateOutgoingTest, AcceptsEmptySubjectAndBody)
{
    EXPECT_TRUE(validate_outgoing(account_with_email("me@example.org"), mail::Outgoing { "bob@example.net", "", "" }));
}

// Every word of the raw Subject must be a UTF-8 base64 encoded word.
bool only_utf8_base64_words(std::string const& raw)
{
    // Splitting on whitespace also splits at folded continuation lines, so each folded piece is
    // checked as a word of its own.
    std::istringstream words { raw };
    std::string word;
    bool any = false;
    while (words >> word) {
        // 75 characters is the longest encoded word RFC 2047 allows.
        if (!word.starts_with("=?UTF-8?B?") || !word.ends_with("?=") || word.size() > 75) {
            return false;
        }
        any = true;
    }
    // A header with no words fails, so an encoded subject must produce at least one word.
    return any;
}

bool every_line_ends_in_crlf(std::string const& text)
{
    // Every LF must follow a CR; an LF at position 0 has no CR before it and fails.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') {
            return false;
        }
    }
    // The text must also end with CRLF, so the last line is terminated too.
    return text.ends_with("\r\n");
}

// expected_encoding is the Content-Transfer-Encoding the builder must choose. subject_encoded says
// whether the raw Subject must be encoded words rather than the text as given.
struct ContentCase {
    char const* name;
    char const* subject;
    std::string body;
    char const* expected_encoding;
    bool subject_encoded;
};

void PrintTo(ContentCase const& row, std::ostream* out)
{
    *out << row.name;
}

class BuildMessageTest : public ::testing::TestWithParam<ContentCase> { };

TEST_P(BuildMessageTest, RecipientReadsBackWhatWasWritten)
{
    auto const& c = GetParam();
    // The sender's display name holds non-ASCII and is checked after parsing. UseGiven with a
    // fixed ID makes the Message-ID header exact.
    auto const built = build_message(account_with_email("Jörg Sender <me@example.org>"),
        mail::Outgoing { "Bob <bob@example.net>", c.subject, c.body }, MessageIdRule::UseGiven,
        "<queued-1.abc@example.org>");
    ASSERT_TRUE(built.has_value());
    // The envelope carries the bare addresses, without display names.
    EXPECT_EQ(built->envelope_from, "me@example.org");
    EXPECT_EQ(built->envelope_to, "bob@example.net");
    EXPECT_TRUE(every_line_ends_in_crlf(built->text)) << built->text;

    MessageReader const parsed { built->text };
    ASSERT_TRUE(parsed.valid());
    // raw_header keeps the leading space and the CRLF, so the ID must appear exactly as given and
    // unfolded.
    EXPECT_EQ(parsed.raw_header("Message-ID"), " <queued-1.abc@example.org>\r\n");
    EXPECT_NE(parsed.header("Date"), "<absent>");
    EXPECT_EQ(parsed.header("MIME-Version"), "1.0");
    EXPECT_EQ(parsed.content_type(), "text/plain; charset=utf-8");
    EXPECT_EQ(parsed.transfer_encoding(), c.expected_encoding);
    // No Bcc header may appear, even when the subject tries to inject one.
    EXPECT_EQ(parsed.header("Bcc"), "<absent>");

    EXPECT_EQ(parsed.subject(), c.subject);
    if (c.subject_encoded) {
        EXPECT_TRUE(only_utf8_base64_words(parsed.raw_header("Subject"))) << parsed.raw_header("Subject");
    } else {
        // A plain subject stays verbatim after one space.
        EXPECT_EQ(parsed.raw_header("Subject"), std::string { " " } + c.subject + "\r\n");
    }

    // Line breaks arrive as CRLF; a 7bit or quoted-printable body also ends
    // with one, as every message on the wire does.
    auto expected_body = testing::crlf_line_ends(c.body);
    // Example: "See you at noon.\nBob" is expected as "See you at noon.\r\nBob\r\n" under 7bit. A
    // base64 body gets no line end added, and neither does an empty body.
    if (std::string_view { c.expected_encoding } != "base64" && !expected_body.empty()
        && !expected_body.ends_with("\r\n")) {
        expected_body += "\r\n";
    }
    EXPECT_EQ(parsed.body(), expected_body);

    auto* from = g_mime_message_get_from(parsed.message());
    ASSERT_EQ(internet_address_list_length(from), 1);
    // The decoded display name shows the non-ASCII sender name survives encoding and parsing.
    EXPECT_STREQ(internet_address_get_name(internet_address_list_get_address(from, 0)), "Jörg Sender");
}

// Plain ASCII stays 7bit. Mostly-ASCII UTF-8 and a 1200-character line get quoted-printable, and
// non-Latin text gets base64. A subject that only looks like an encoded word, or holds CRLF, must
// itself be encoded.
INSTANTIATE_TEST_SUITE_P(Contents, BuildMessageTest,
    ::testing::Values(ContentCase { "ascii", "Lunch on Friday", "See you at noon.\nBob", "7bit", false },
        ContentCase { "empty", "", "", "7bit", false },
        ContentCase {
            "mostly_ascii_body", "Grüße aus Köln", "Grüße,\nbis morgen beim Mittagessen.\n", "quoted-printable", true },
        ContentCase { "non_latin", "Привет, мир — это длинная тема, чтобы её пришлось разбить на несколько слов",
            "Привет!\r\nКак дела?", "base64", true },
        ContentCase { "looks_encoded", "=?UTF-8?B?SGk=?= is not an encoded word", "x", "7bit", true },
        ContentCase { "line_break_in_subject", "Hello\r\nBcc: eve@example.com", "x", "7bit", true },
        ContentCase { "long_line", "Long", std::string(1200, 'a'), "quoted-printable", false }),
    [](auto const& param_info) { return std::string { param_info.param.name }; });

TEST(BuildMessageIdTest, OmitsMakesUpOrRefusesTheMessageId)
{
    auto const account = account_with_email("me@example.org");
    auto const outgoing = outgoing_to("bob@example.net");

    // Omit leaves the Message-ID header out entirely.
    auto const omitted = build_message(account, outgoing, MessageIdRule::Omit);
    ASSERT_TRUE(omitted.has_value());
    EXPECT_EQ(MessageReader { omitted->text }.header("Message-ID"), "<absent>");

    auto const made_up = build_message(account, outgoing, MessageIdRule::MakeUp);
    ASSERT_TRUE(made_up.has_value());
    auto const id = MessageReader { made_up->text }.header("Message-ID");
    EXPECT_EQ(id.front(), '<');
    // A made-up ID must use the sender's domain; its local part is not checked.
    EXPECT_TRUE(id.ends_with("@example.org>")) << id;

    // Three given IDs are refused with InvalidInput: an empty one, one whose line break would add
    // a header, and one with a blank inside the angle brackets.
    for (char const* bad : { "", "<a@b>\r\nBcc: eve@example.com", "<a b@c>" }) {
        auto const refused = build_message(account, outgoing, MessageIdRule::UseGiven, bad);
        ASSERT_FALSE(refused.has_value()) << bad;
        EXPECT_EQ(refused.error(), ProviderError::InvalidInput);
    }
}

} // namespace
} // namespace tavrin::provider
