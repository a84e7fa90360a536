/*
 * Runs the body fetch against a mail server fixture. Each test makes a fresh user, seeds messages,
 * opens an ImapSession and calls fetch_body with a Header naming the folder, UID and validity.
 * When TAVRIN_TEST_HOOKS is defined, a command observer records each command line sent, so tests
 * can check which requests reach the server and in what order.
 */
#include "mail_server_fixture.h"
#include "provider/body_fetch.h"
#include "provider/header_fetch.h"
#include "provider/plain_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavrin::provider {
namespace {

using testing::dovecot_account;
using testing::fresh_user;
using testing::mailseed;
using testing::open_session;
using testing::password_of;
using testing::seed_raw;

// Seeded mailboxes get this validity so that header_for can name it beforehand.
constexpr std::uint32_t k_validity = 31;

// The default validity matches the seeded mailbox; passing another value builds a header the
// server's mailbox does not match.
mail::Header header_for(std::uint32_t uid, std::uint32_t validity = k_validity)
{
    mail::Header header;
    header.account = mail::AccountId { "acct" };
    header.folder = mail::FolderName { "INBOX" };
    header.uid_validity = mail::UidValidity { validity };
    header.uid = mail::Uid { uid };
    return header;
}

// A fresh mailbox with this validity, so tests know it in advance.
std::string mailbox_with_validity()
{
    std::string user = fresh_user("body");
    mailseed({ "add", user, "--uid-validity", std::to_string(k_validity) }, R"({"messages": []})");
    return user;
}

TEST(FetchBody, LeavesTheMessageUnreadOnTheServer)
{
    std::string user = mailbox_with_validity();
    seed_raw(user, 1, "Subject: hello\r\n\r\nthe body\r\n");
    {
        // The inner scope closes the reading session before a second session checks the flags.
        ImapSession reader = open_session(user);
        auto body = fetch_body(reader, header_for(1));
        ASSERT_TRUE(body.has_value()) << static_cast<int>(body.error());
        EXPECT_EQ(*body, "the body\r\n");
    }
    ImapSession checker = open_session(user);
    auto batch = fetch_sync_batch(
        checker, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::SyncCheckpoint {}, 10);
    ASSERT_TRUE(batch.has_value());
    ASSERT_EQ(batch->headers.size(), 1u);
    // The sync batch still reports the message unread, so fetching its body set no \Seen flag; the
    // size test's command log shows the fetch uses BODY.PEEK[].
    EXPECT_TRUE(batch->headers[0].unread);
}

TEST(FetchBody, SizeLimitIsFiveMebibytesInclusive)
{
    std::string user = mailbox_with_validity();
    std::string const head = "Subject: big\r\n\r\n";
    // Both messages use the 16-byte head; their given sizes are 5 × 1024 × 1024 = 5242880 and one
    // byte more.
    mailseed({ "add", user },
        R"({"messages": [{"uid": 1, "raw": ")" + head.substr(0, 12)
            + R"(\r\n\r\n", "size": 5242880},)"
              R"({"uid": 2, "raw": "Subject: big\r\n\r\n", "size": 5242881}]})");
    ImapSession session = open_session(user);
#ifdef TAVRIN_TEST_HOOKS
    std::vector<std::string> wire;
    set_command_observer(session, [&](std::string_view line) { wire.emplace_back(line); });
#endif
    auto at_limit = fetch_body(session, header_for(1));
    ASSERT_TRUE(at_limit.has_value()) << static_cast<int>(at_limit.error());
    // At the limit the body is everything after the head: 5242880 − 16 bytes.
    EXPECT_EQ(at_limit->size(), 5242880u - head.size());

    auto over_limit = fetch_body(session, header_for(2));
    ASSERT_FALSE(over_limit.has_value());
    EXPECT_EQ(over_limit.error(), ProviderError::InvalidInput);
#ifdef TAVRIN_TEST_HOOKS
    // Each fetch selects the folder and asks RFC822.SIZE before BODY.PEEK[]; for UID 2 the size
    // alone refuses it, so its body is never requested.
    EXPECT_THAT(wire,
        ::testing::ElementsAre(R"(SELECT "INBOX")", "UID FETCH 1 RFC822.SIZE", "UID FETCH 1 BODY.PEEK[]",
            R"(SELECT "INBOX")", "UID FETCH 2 RFC822.SIZE"));
#endif
}

TEST(FetchBody, ExpungedUidIsInvalidInput)
{
    std::string user = mailbox_with_validity();
    mailseed({ "bulk", user, "3" });
    mailseed({ "expunge", user, "2" });
    ImapSession session = open_session(user);
    // UID 2 of three was expunged, so the fetch reports InvalidInput.
    auto body = fetch_body(session, header_for(2));
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(body.error(), ProviderError::InvalidInput);
}

TEST(FetchBody, OlderValidityIsRefusedBeforeAnyFetch)
{
    std::string user = mailbox_with_validity();
    mailseed({ "bulk", user, "3" });
    ImapSession session = open_session(user);
#ifdef TAVRIN_TEST_HOOKS
    std::vector<std::string> wire;
    set_command_observer(session, [&](std::string_view line) { wire.emplace_back(line); });
#endif
    // A header whose validity differs from the mailbox's fails as OperationFailed after SELECT
    // alone, with no FETCH sent.
    auto body = fetch_body(session, header_for(2, k_validity + 1));
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(body.error(), ProviderError::OperationFailed);
#ifdef TAVRIN_TEST_HOOKS
    EXPECT_THAT(wire, ::testing::ElementsAre(R"(SELECT "INBOX")"));
#endif
    // Without the check the same UID is fetched.
    EXPECT_TRUE(fetch_body_by_uid(
        session, mail::FolderName { "INBOX" }, mail::Uid { 2 }, ValidityCheck::Skip, mail::UidValidity { 0 })
            .has_value());
}

struct CharsetCase {
    char const* name;
    std::string raw;
    std::string expected;
};

TEST(FetchBody, DecodesTransferEncodingsAndCharsets)
{
    // The soft line break "=\r\n" joins soft and break, and a part whose base64 is broken is
    // passed over for the next text part. A byte-order mark outranks the declared charset, and a
    // message with only HTML gives no_plain_text_notice().
    std::vector<CharsetCase> const rows {
        { "latin-1 quoted-printable (read as windows-1252)",
            "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
            "caf=E9 =80 soft=\r\nbreak\r\n",
            "caf\xC3\xA9 \xE2\x82\xAC softbreak\r\n" },
        { "broken base64 part passed over for the next",
            "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n!!not*base64!!\r\n"
            "--b\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            "Z3LDvMOfZQ==\r\n--b--\r\n",
            "gr\xC3\xBC\xC3\x9F"
            "e" },
        { "byte-order mark decides over the label",
            "Content-Type: text/plain; charset=iso-8859-1\r\n\r\n\xEF\xBB\xBFna\xC3\xAFve", "na\xC3\xAFve" },
        { "unknown charset reads as latin-1", "Content-Type: text/plain; charset=x-nobody-knows\r\n\r\ncaf\xE9\x80",
            "caf\xC3\xA9\xC2\x80" },
        { "malformed utf-8 becomes replacement",
            "Content-Type: text/plain; charset=utf-8\r\n\r\na\xFF"
            "b",
            "a\xEF\xBF\xBD"
            "b" },
        { "utf-7 is known", "Content-Type: text/plain; charset=UTF-7\r\n\r\ncaf+AOk-", "caf\xC3\xA9" },
        { "no content type is us-ascii text", "Subject: plain\r\n\r\nplain words", "plain words" },
        { "html only gives the notice", "Content-Type: text/html\r\n\r\n<p>hi</p>",
            std::string { no_plain_text_notice() } },
    };
    std::string user = mailbox_with_validity();
    // Row i is seeded as UID i + 1, the same numbering the fetch loop uses.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        seed_raw(user, static_cast<std::uint32_t>(i + 1), rows[i].raw);
    }
    ImapSession session = open_session(user);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        auto body = fetch_body(session, header_for(static_cast<std::uint32_t>(i + 1)));
        ASSERT_TRUE(body.has_value()) << static_cast<int>(body.error());
        EXPECT_EQ(*body, rows[i].expected);
    }
}

} // namespace
} // namespace tavrin::provider
