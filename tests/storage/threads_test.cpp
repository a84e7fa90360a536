// Conversation links: which identifiers a header links, and that rewriting
// replaces a message's rows.
#include "storage/store.h"
#include "storage/store_test_support.h"
#include "storage/threads.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::storage {
namespace {

using testing::RawDb;
using Rows = std::vector<std::vector<std::string>>;

struct NormalizeCase {
    char const* name;
    std::string piece;
    std::optional<std::string> expected;
};

TEST(NormalizeMessageId, TakesTheTextUpToTheFirstClosingSign)
{
    // Each candidate is the text before the first '>', returned wrapped in angle signs. It needs
    // an '@', no ASCII or Unicode space, and at most 998 bytes. So 996 'x' plus "@y" makes 998
    // bytes and passes, while 997 'x' makes 999 and is rejected.
    NormalizeCase const cases[] = {
        { "plain", "a@b>", "<a@b>" },
        { "text after the closing sign", "a@b> trailing <x", "<a@b>" },
        { "only the first closing sign counts", "a@b>c@d>", "<a@b>" },
        { "no closing sign", "a@b", std::nullopt },
        { "no at sign", "ab>", std::nullopt },
        { "empty candidate", ">", std::nullopt },
        { "a space", "a @b>", std::nullopt },
        { "a tab", "a\t@b>", std::nullopt },
        { "a no-break space", "a\u00a0@b>", std::nullopt },
        { "an ideographic space", "a@b\u3000>", std::nullopt },
        { "non-ASCII letters", "\u00e9t\u00e9@b>", "<\u00e9t\u00e9@b>" },
        { "998 bytes", std::string(996, 'x') + "@y>", "<" + std::string(996, 'x') + "@y>" },
        { "999 bytes", std::string(997, 'x') + "@y>", std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalize_message_id(c.piece), c.expected);
    }
}

struct ExtractCase {
    char const* name;
    std::string text;
    std::vector<std::string> expected;
};

// Builds "<rN@x> " for each N in [from, to), so numbered_ids(0, 3) holds r0 to r2, each followed
// by a space.
std::string numbered_ids(int from, int to)
{
    std::string text;
    for (int n = from; n < to; ++n) {
        text += "<r" + std::to_string(n) + "@x> ";
    }
    return text;
}

TEST(ExtractMessageIds, SplitsAtOpeningSignsAndExaminesAtMostTwoHundredPieces)
{
    std::vector<std::string> first_two_hundred;
    for (int n = 0; n < 200; ++n) {
        first_two_hundred.push_back("<r" + std::to_string(n) + "@x>");
    }
    // The text is split at every '<', and text before the first one is dropped. Only the first 200
    // pieces are examined, whether valid or not. In the last case the 201 opening signs give 200
    // empty pieces first, so "late@x>" is never reached.
    ExtractCase const cases[] = {
        { "empty", "", {} },
        { "text before the first opening sign is ignored", "a@b> <c@d>", { "<c@d>" } },
        { "a closing sign before any opening sign closes nothing", "x@y><c@d>", { "<c@d>" } },
        { "duplicates are kept in order", "<a@b> <c@d> <a@b>", { "<a@b>", "<c@d>", "<a@b>" } },
        { "invalid pieces are skipped", "<a b@c> <nope> <ok@d>", { "<ok@d>" } },
        { "nested opening sign starts a new piece", "<<a@b>", { "<a@b>" } },
        { "pieces past the 200th are never examined", numbered_ids(0, 250), first_two_hundred },
        { "invalid pieces still count toward the 200", std::string(200, '<') + "<late@x>", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract_message_ids(c.text), c.expected);
    }
}

class MessageLinks : public testing::StoreFixture {
protected:
    // 4294967295 is the largest 32-bit unsigned value, and the default uid is above the signed
    // 32-bit maximum. The first test can then check that both come back from storage unchanged.
    mail::Header header(std::string message_id, std::string references, std::uint32_t uid = 4000000000U)
    {
        mail::Header h;
        h.account = mail::AccountId { "a1" };
        h.folder = mail::FolderName { "INBOX" };
        h.uid_validity = mail::UidValidity { 4294967295U };
        h.uid = mail::Uid { uid };
        h.message_id = std::move(message_id);
        h.references = std::move(references);
        return h;
    }

    // Stores the message row and its links, as a batch would in one transaction.
    void store_message(mail::Header const& h)
    {
        auto const stored = store().transaction([&](MailStore& s) -> StorageResult<void> {
            if (auto inserted = s.execute("INSERT INTO messages(account,folder,validity,uid,subject,sender,date,"
                                          "message_id,refs,unread,size) VALUES(?,?,?,?,'','','',?,?,0,0)",
                    h.account, h.folder, h.uid_validity, h.uid, h.message_id, h.references);
                !inserted) {
                return std::unexpected(inserted.error());
            }
            return rewrite_message_links(s, h);
        });
        ASSERT_TRUE(stored) << stored.error().message;
    }

    // Reads through a separate RawDb on the store's file, sorted by uid and then reference, so
    // rows of several messages compare in a fixed order. The own column is "1" only for the
    // message's own identifier.
    Rows links()
    {
        RawDb raw { file() };
        return raw.rows("SELECT reference,own FROM message_links ORDER BY uid,reference");
    }
};

TEST_F(MessageLinks, OwnIdentifierAndReferencesEachGetOneRow)
{
    store_message(header("<me@x>", "<a@x> <b@x>"));
    EXPECT_EQ(links(), (Rows { { "<a@x>", "0" }, { "<b@x>", "0" }, { "<me@x>", "1" } }));
    RawDb raw { file() };
    EXPECT_EQ(raw.scalar("SELECT validity||' '||uid FROM message_links LIMIT 1"), "4294967295 4000000000");
}

TEST_F(MessageLinks, AmbiguousOwnIdentifiersGiveNoOwnRow)
{
    // A message_id field holding two identifiers names no single own identifier, so only the
    // reference gets a row.
    store_message(header("<one@x> <two@x>", "<a@x>"));
    EXPECT_EQ(links(), (Rows { { "<a@x>", "0" } }));
}

TEST_F(MessageLinks, DuplicateReferencesCollapse)
{
    store_message(header("", "<a@x> <a@x> <b@x>"));
    EXPECT_EQ(links(), (Rows { { "<a@x>", "0" }, { "<b@x>", "0" } }));
}

TEST_F(MessageLinks, OnlyTheLastHundredReferencesAreLinked)
{
    // These are 150 references, r0 to r149. Keeping the last 100 leaves r50 to r149, so r49 is the
    // newest one dropped.
    store_message(header("<me@x>", numbered_ids(0, 150)));
    RawDb raw { file() };
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM message_links WHERE own=0"), "100");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM message_links WHERE reference='<r49@x>'"), "0");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM message_links WHERE reference IN ('<r50@x>','<r149@x>')"), "2");
}

TEST_F(MessageLinks, DuplicatesCountTowardTheHundred)
{
    // 100 copies of one identifier at the end push every earlier one out.
    std::string references = "<early@x> ";
    for (int n = 0; n < 100; ++n) {
        references += "<late@x> ";
    }
    store_message(header("", references));
    EXPECT_EQ(links(), (Rows { { "<late@x>", "0" } }));
}

TEST_F(MessageLinks, SelfReferenceIsOneOwnRow)
{
    // An identifier found in both fields yields only the own row, not an extra reference row.
    store_message(header("<me@x>", "<a@x> <me@x>"));
    EXPECT_EQ(links(), (Rows { { "<a@x>", "0" }, { "<me@x>", "1" } }));
}

TEST_F(MessageLinks, InvalidIdentifiersAreNotLinked)
{
    std::string const long_id = "<" + std::string(997, 'x') + "@y>";
    // Each reference except <ok@x> breaks one rule of normalize_message_id: a space, a tab, or a
    // 999-byte candidate. The own identifier has no '@', so it gets no own row either.
    store_message(header("<no at sign>", "<a b@x> <tab\t@x> " + long_id + " <ok@x>"));
    EXPECT_EQ(links(), (Rows { { "<ok@x>", "0" } }));
}

TEST_F(MessageLinks, RewriteRemovesStaleRowsAndDeletingTheMessageRemovesTheRest)
{
    auto h = header("<me@x>", "<old@x>");
    store_message(h);
    // Rewriting the same uid replaces its earlier rows rather than adding to them, which is why
    // <old@x> no longer appears.
    h.references = "<new@x>";
    ASSERT_TRUE(store().transaction([&](MailStore& s) { return rewrite_message_links(s, h); }));
    EXPECT_EQ(links(), (Rows { { "<me@x>", "1" }, { "<new@x>", "0" } }));

    // Message uid 7 refers to <me@x>. After the first message's row is deleted, only uid 7's rows
    // remain: <me@x> as a plain reference (own 0) and <other@x> as its own identifier.
    store_message(header("<other@x>", "<me@x>", 7));
    ASSERT_TRUE(store().execute("DELETE FROM messages WHERE uid=?", h.uid));
    EXPECT_EQ(links(), (Rows { { "<me@x>", "0" }, { "<other@x>", "1" } }));
}

struct RepeatedUidCase {
    char const* name;
    std::string first_references;
    std::string second_references;
};

// Two headers of one message have no single end state: whichever the batch
// kept, or a clash of the rows both add, would be silent. The batch is
// refused and the stored rows stay as they were.
TEST_F(MessageLinks, BatchWithOneUidTwiceIsRefusedAndChangesNothing)
{
    store_message(header("<me@x>", "<a@x>", 7));
    std::vector<RepeatedUidCase> const rows {
        { "the second as stored", "<b@x>", "<a@x>" },
        { "both new", "<b@x>", "<c@x>" },
        { "both alike", "<b@x>", "<b@x>" },
    };
    // Each case starts from the rows stored for uid 7 before the loop. A refused batch must
    // therefore leave nothing behind that a later case would see.
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<mail::Header> const batch { header("<me@x>", row.first_references, 7),
            header("<me@x>", row.second_references, 7) };
        auto const rewritten = store().transaction([&](MailStore& s) { return rewrite_batch_links(s, batch); });
        ASSERT_FALSE(rewritten.has_value());
        EXPECT_EQ(rewritten.error().kind, StorageErrorKind::Refused);
        EXPECT_EQ(links(), (Rows { { "<a@x>", "0" }, { "<me@x>", "1" } }));
    }
}

} // namespace
} // namespace tavrin::storage
