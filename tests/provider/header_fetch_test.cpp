/*
 * Tests fetch_sync_batch and fetch_headers against a real mail server prepared through the
 * fixture: fresh_user makes a mailbox, mailseed fills it and open_session logs in. The batch tests
 * check the planned window, the mailbox status, the previous checkpoint and the decoded headers.
 * When TAVRIN_TEST_HOOKS is defined, a command observer records every command line the session
 * sends. That lets a test assert the exact command order, or change the folder from outside at a
 * chosen command. The fetch_headers tests cover the top of the UID range, a count of zero and the
 * per-fetch cap.
 */
#include "mail_server_fixture.h"
#include "provider/header_fetch.h"
#include "support/typed_values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tavrin::provider {
namespace {

using mail::testing::checkpoint_of;
using mail::testing::status_of;
using mail::testing::window_of;
using testing::dovecot_account;
using ::testing::ElementsAre;
using testing::fresh_user;
using testing::mailseed;
using testing::open_session;
using testing::password_of;

// Flattens headers to plain UID numbers, keeping the order they were returned in, so a whole batch
// can be compared with one vector in a single expectation.
std::vector<std::uint32_t> uids_of(std::vector<mail::Header> const& headers)
{
    std::vector<std::uint32_t> uids;
    for (auto const& header : headers) {
        uids.push_back(header.uid.value());
    }
    return uids;
}

TEST(FetchSyncBatch, FirstBatchOfThousandMessagesIsNewestWindow)
{
    std::string user = fresh_user("reset");
    // Seeds 1000 messages under UID validity 4242; the status check below expects UIDNEXT 1001 and
    // a message count of 1000.
    mailseed({ "bulk", user, "1000", "--uid-validity", "4242" });
    ImapSession session = open_session(user);
#ifdef TAVRIN_TEST_HOOKS
    // Captures each command line in the order it is sent, so the exact conversation with the
    // server can be asserted afterwards.
    std::vector<std::string> wire;
    set_command_observer(session, [&](std::string_view line) { wire.emplace_back(line); });
#endif

    // With an empty checkpoint and a batch size of 100, the window is the newest 100 UIDs below
    // UIDNEXT: 1001 - 100 gives start 901 and end 1000, and the kind is Reset.
    auto batch = fetch_sync_batch(
        session, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::SyncCheckpoint {}, 100);
    ASSERT_TRUE(batch.has_value()) << static_cast<int>(batch.error());
    EXPECT_EQ(batch->window, window_of(901, 1000, checkpoint_of(4242, 1000, 901, 1001), mail::SyncKind::Reset));
    EXPECT_EQ(batch->mailbox, status_of(4242, 1001, 1000));
    EXPECT_EQ(batch->previous, mail::SyncCheckpoint {});
    ASSERT_EQ(batch->headers.size(), 100u);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t uid = 901; uid <= 1000; ++uid) {
        expected.push_back(uid);
    }
    EXPECT_EQ(uids_of(batch->headers), expected);
    mail::Header const& first = batch->headers.front();
    EXPECT_EQ(first.account, mail::AccountId { "acct" });
    EXPECT_EQ(first.folder, mail::FolderName { "INBOX" });
    EXPECT_EQ(first.uid_validity, mail::UidValidity { 4242 });
    EXPECT_EQ(first.subject, "Message 901");
    EXPECT_EQ(first.message_id, "<m901@example.test>");
    EXPECT_TRUE(first.unread);
#ifdef TAVRIN_TEST_HOOKS
    // The SELECT is repeated between the UID SEARCH and the UID FETCH; the change test below hooks
    // exactly that second SELECT to alter the folder in between.
    EXPECT_THAT(wire,
        ElementsAre(R"(SELECT "INBOX")", "UID SEARCH UID 901:1000", R"(SELECT "INBOX")",
            "UID FETCH 901:1000 (UID FLAGS RFC822.SIZE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM "
            "DATE MESSAGE-ID REFERENCES IN-REPLY-TO)])"));
#endif
}

TEST(FetchSyncBatch, EmptyFolderNeedsOnlyTheSelect)
{
    std::string user = fresh_user("empty");
    ImapSession session = open_session(user);
#ifdef TAVRIN_TEST_HOOKS
    std::vector<std::string> wire;
    set_command_observer(session, [&](std::string_view line) { wire.emplace_back(line); });
#endif
    // A stored checkpoint with validity 3 and zero UIDs; previous must come back equal to it,
    // while the next checkpoint takes whatever validity the server reports.
    mail::SyncCheckpoint const stored = checkpoint_of(3, 0, 0, 0);
    auto batch = fetch_sync_batch(session, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, stored, 100);
    ASSERT_TRUE(batch.has_value());
    EXPECT_TRUE(batch->headers.empty());
    EXPECT_EQ(batch->previous, stored);
    EXPECT_EQ(batch->window.kind, mail::SyncKind::Empty);
    EXPECT_EQ(batch->window.next, checkpoint_of(batch->mailbox.uid_validity.value(), 0, 1, 1));
    EXPECT_EQ(batch->mailbox.uid_next, mail::Uid { 1 });
#ifdef TAVRIN_TEST_HOOKS
    // An empty folder is recognised from the SELECT answer alone, so no search or fetch is sent.
    EXPECT_THAT(wire, ElementsAre(R"(SELECT "INBOX")"));
#endif
}

TEST(FetchSyncBatch, WindowWithGapsHoldsOnlyExistingUids)
{
    std::string user = fresh_user("gaps");
    nlohmann::json spec { { "messages",
        { { { "uid", 905 }, { "headers", { { "Subject", "a" } } }, { "body", "x\n" } },
            { { "uid", 990 }, { "headers", { { "Subject", "b" } } }, { "body", "y\n" } } } } };
    // Only UIDs 905 and 990 exist, but UIDNEXT is 1001, so the window is still planned as
    // 901..1000 and the headers hold just the two existing UIDs; the status reports 2 messages.
    mailseed({ "add", user, "--uid-validity", "9", "--uid-next", "1001" }, spec.dump());
    ImapSession session = open_session(user);
    auto batch = fetch_sync_batch(
        session, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::SyncCheckpoint {}, 100);
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(batch->window.start, mail::Uid { 901 });
    EXPECT_EQ(batch->window.end, mail::Uid { 1000 });
    EXPECT_EQ(uids_of(batch->headers), (std::vector<std::uint32_t> { 905, 990 }));
    EXPECT_EQ(batch->mailbox, status_of(9, 1001, 2));
}

TEST(FetchSyncBatch, FolderNameWithLineBreakIsOperationFailed)
{
    std::string user = fresh_user("crlf");
    ImapSession session = open_session(user);
    // If this name were sent, its CR LF would end the SELECT line and start a LOGOUT command; it
    // is refused before anything reaches the wire, which the second call on the same session then
    // confirms.
    auto batch = fetch_sync_batch(
        session, mail::AccountId { "acct" }, mail::FolderName { "INBOX\r\nA1 LOGOUT" }, mail::SyncCheckpoint {}, 100);
    ASSERT_FALSE(batch.has_value());
    EXPECT_EQ(batch.error(), ProviderError::OperationFailed);
    // The session is still usable: nothing was sent.
    EXPECT_TRUE(fetch_sync_batch(
        session, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::SyncCheckpoint {}, 100)
            .has_value());
}

TEST(FetchSyncBatch, PlanImpossibleForCheckpointIsOperationFailed)
{
    std::string user = fresh_user("noplan");
    mailseed({ "bulk", user, "5", "--uid-validity", "9" });
    ImapSession session = open_session(user);
    // A high_uid above UIDNEXT - 1 cannot be planned from.
    auto batch = fetch_sync_batch(
        session, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, checkpoint_of(9, 50, 1, 1), 100);
    ASSERT_FALSE(batch.has_value());
    EXPECT_EQ(batch.error(), ProviderError::OperationFailed);
}

TEST(FetchSyncBatch, HeaderFieldsAreDecodedUnfoldedAndFlagged)
{
    std::string user = fresh_user("fields");
    // Exercises a folded Subject with encoded words in two charsets, a base64 From, a lower-case
    // message-id name and a folded References. It also carries a second Subject, which must be
    // ignored in favour of the first.
    std::string const first_raw = "Subject: =?utf-8?q?Caf=C3=A9?=\r\n  au lait =?iso-8859-1?q?na=EFve?=\r\n"
                                  "From: =?utf-8?b?UmVuw6k=?= <rene@example.test>\r\n"
                                  "Date: Tue, 1 Jul 2003 10:52:37 +0200\r\n"
                                  "message-id: <one@example.test>\r\n"
                                  "References: <a@x>\r\n <b@x>\r\n"
                                  "In-Reply-To: <b@x>\r\n"
                                  "Subject: second subject\r\n"
                                  "\r\nbody\r\n";
    nlohmann::json spec { { "messages",
        { { { "uid", 1 }, { "flags", "SF" }, { "raw", first_raw } },
            { { "uid", 2 }, { "flags", "R" }, { "headers", { { "X-Other", "nothing we keep" } } },
                { "body", "plain\n" } } } } };
    mailseed({ "add", user }, spec.dump());
    ImapSession session = open_session(user);
    auto batch = fetch_sync_batch(
        session, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::SyncCheckpoint {}, 100);
    ASSERT_TRUE(batch.has_value());
    ASSERT_EQ(batch->headers.size(), 2u);

    mail::Header const& decoded = batch->headers[0];
    // The two spaces come from the fold's two leading blanks, which are kept between the decoded
    // word and the plain text that follows.
    EXPECT_EQ(decoded.subject, "Café  au lait naïve");
    EXPECT_EQ(decoded.from, "René <rene@example.test>");
    EXPECT_EQ(decoded.date, "Tue, 1 Jul 2003 10:52:37 +0200");
    EXPECT_EQ(decoded.message_id, "<one@example.test>");
    // References and In-Reply-To are joined in that order, and the repeated <b@x> is not removed.
    EXPECT_EQ(decoded.references, "<a@x> <b@x> <b@x>");
    // The message seeded with flags "SF" comes out read, while the one seeded with "R" below comes
    // out unread.
    EXPECT_FALSE(decoded.unread);
    // The size is the server's RFC822.SIZE, which equals the length of the seeded raw bytes.
    EXPECT_EQ(decoded.size, first_raw.size());

    mail::Header const& bare = batch->headers[1];
    EXPECT_EQ(bare.subject, "");
    EXPECT_EQ(bare.from, "");
    EXPECT_EQ(bare.date, "");
    EXPECT_EQ(bare.message_id, "");
    EXPECT_EQ(bare.references, "");
    EXPECT_TRUE(bare.unread);
}

#ifdef TAVRIN_TEST_HOOKS
// The folder changes while the step runs, from a second connection of the
// server's own tools; the step must notice instead of storing a partial
// window.
struct ChangeBetweenSteps {
    char const* name;
    std::vector<std::string> change; // mailseed arguments after the user
};

// Lets gtest print a parameter by its case name in failure messages rather than as a raw byte
// dump.
void PrintTo(ChangeBetweenSteps const& step, std::ostream* out)
{
    *out << step.name;
}

class FetchSyncBatchChange : public ::testing::TestWithParam<ChangeBetweenSteps> { };

TEST_P(FetchSyncBatchChange, FolderChangedBetweenSearchAndFetchIsOperationFailed)
{
    std::string user = fresh_user("change");
    mailseed({ "bulk", user, "20", "--uid-validity", "9" });
    ImapSession session = open_session(user);
    int selects = 0;
    // Fires on the second SELECT, between search and fetch. It builds mailseed arguments as the
    // case's command, then the user, then the rest; for example { "expunge", "7" } becomes
    // mailseed({ "expunge", user, "7" }).
    set_command_observer(session, [&](std::string_view line) {
        if (line.starts_with("SELECT") && ++selects == 2) {
            std::vector<std::string> arguments { GetParam().change.front(), user };
            arguments.insert(arguments.end(), GetParam().change.begin() + 1, GetParam().change.end());
            mailseed(arguments);
        }
    });
    auto batch = fetch_sync_batch(
        session, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::SyncCheckpoint {}, 100);
    // Proves the hook actually ran, so the expected failure cannot come from the code never
    // reaching the second SELECT.
    ASSERT_EQ(selects, 2);
    ASSERT_FALSE(batch.has_value());
    EXPECT_EQ(batch.error(), ProviderError::OperationFailed);
}

// The name generator turns each case name into the test-name suffix, such as message_expunged.
INSTANTIATE_TEST_SUITE_P(Dovecot, FetchSyncBatchChange,
    ::testing::Values(ChangeBetweenSteps { "message_expunged", { "expunge", "7" } },
        ChangeBetweenSteps { "validity_changed", { "uid-validity", "77" } }),
    [](auto const& test) { return std::string { test.param.name }; });
#endif

TEST(FetchHeaders, NothingAfterTheLastPossibleUid)
{
    std::string user = fresh_user("after");
    mailseed({ "bulk", user, "3", "--uid-validity", "9" });
    ImapSession session = open_session(user);
    // 4294967295 is the largest 32-bit UID, so nothing can follow it. The result holds no headers,
    // still reports validity 9, and leaves last_uid at the starting UID.
    auto fetched = fetch_headers(
        session, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::Uid { 4294967295u }, 10);
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(*fetched, (FetchedHeaders { {}, mail::UidValidity { 9 }, mail::Uid { 4294967295u } }));
}

TEST(FetchHeaders, CountZeroFetchesExactlyOneUid)
{
    std::string user = fresh_user("count0");
    mailseed({ "bulk", user, "10", "--uid-validity", "9" });
    ImapSession session = open_session(user);
    // Even with a count of zero, the UID right after 4 is fetched, so exactly UID 5 comes back and
    // last_uid becomes 5.
    auto fetched = fetch_headers(session, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::Uid { 4 }, 0);
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(uids_of(fetched->headers), (std::vector<std::uint32_t> { 5 }));
    EXPECT_EQ(fetched->last_uid, mail::Uid { 5 });
}

TEST(FetchHeaders, OneFetchAsksForAtMostTwoHundredUids)
{
    std::string user = fresh_user("cap");
    mailseed({ "bulk", user, "250", "--uid-validity", "9" });
    ImapSession session = open_session(user);
    // Asking for 1000 after UID 0 in a 250-message folder yields only UIDs 1..200, because a
    // single fetch is capped at 200 UIDs.
    auto fetched
        = fetch_headers(session, mail::AccountId { "acct" }, mail::FolderName { "INBOX" }, mail::Uid { 0 }, 1000);
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(fetched->headers.size(), 200u);
    EXPECT_EQ(fetched->last_uid, mail::Uid { 200 });
}

} // namespace
} // namespace tavrin::provider
