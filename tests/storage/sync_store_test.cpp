/*
 * Tests the path from a planned sync batch to the database. plan_batch turns a mailbox status, the
 * fetched headers and a window size into a batch with a window kind (reset, new mail, history,
 * reconcile or empty). apply_sync_batch then writes the headers, reference links, checkpoint,
 * cursor and progress counts. Results are checked through the fixture's raw connection and dump(),
 * including which stored messages each window may delete. Batches that disagree with the stored
 * checkpoint or their own plan must be refused, and a failure injected by a trigger at any step
 * must leave the database as it was.
 */
#include "base/try.h"
#include "mail_fixture.h"
#include "storage/cache.h"
#include "storage/messages.h"
#include "storage/sync_store.h"
#include "support/typed_values.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace tavrin::storage {
namespace {

using mail::MailboxStatus;
using mail::SyncBatch;
using mail::SyncCheckpoint;
using mail::SyncKind;
using mail::testing::checkpoint_of;
using mail::testing::status_of;
using testing::k_account;
using testing::k_inbox;
using testing::make_header;

// Builds headers for UIDs first..last inclusive, each with its own subject and Message-ID and the
// shared reference <root@x>. The result is empty when first is above last.
std::vector<mail::Header> headers_for(std::uint32_t first, std::uint32_t last, std::uint32_t validity = 7)
{
    std::vector<mail::Header> headers;
    for (std::uint32_t uid = first; uid <= last; ++uid) {
        headers.push_back(make_header({ .uid = uid,
            .subject = "subject " + std::to_string(uid),
            .message_id = "<m" + std::to_string(uid) + "@x>",
            .references = "<root@x>",
            .validity = validity }));
    }
    return headers;
}

class SyncStore : public testing::MailStoreTest {
protected:
    // A folder whose newest window 901..1000 is stored: checkpoint
    // {7, 1000, 901, 1001}.
    void store_first_window()
    {
        // A window of 100 below next UID 1001 gives the reset window 901..1000.
        auto batch = plan_batch(status_of(7, 1001, 950), headers_for(901, 1000), 100);
        ASSERT_EQ(batch.window.kind, SyncKind::Reset);
        auto applied = apply_sync_batch(store(), k_account, k_inbox, batch);
        ASSERT_TRUE(applied.has_value()) << applied.error().message;
    }

    SyncCheckpoint checkpoint()
    {
        auto loaded = load_checkpoint(store(), k_account, k_inbox);
        EXPECT_TRUE(loaded.has_value());
        return loaded.value_or(SyncCheckpoint {});
    }

    std::string cursor()
    {
        // Read through the raw connection as "validity:uid", so one comparison checks both values.
        return raw().scalar("SELECT validity||':'||uid FROM cursors WHERE folder='INBOX'");
    }
};

TEST_F(SyncStore, NeverSyncedFolderHasZeroCheckpointAndProgress)
{
    EXPECT_EQ(checkpoint(), SyncCheckpoint {});
    // A folder with no sync_state row reads as all zeros with history not complete, not as an
    // error.
    EXPECT_EQ(load_sync_progress(store(), k_account, k_inbox), (SyncProgress { 0, 0, 0, false, 0 }));
}

TEST_F(SyncStore, AppliedBatchWritesHeadersLinksCheckpointCursorAndProgress)
{
    store_first_window();
    EXPECT_EQ(checkpoint(), checkpoint_of(7, 1000, 901, 1001));
    EXPECT_EQ(cursor(), "7:1000");
    EXPECT_EQ(raw().scalar("SELECT count(*) FROM messages"), "100");
    // Every header carries <root@x>, so each of the 100 messages has one link row for it.
    EXPECT_EQ(raw().scalar("SELECT count(*) FROM message_links WHERE reference='<root@x>'"), "100");
    EXPECT_EQ(raw().scalar("SELECT received_at FROM messages WHERE uid=901"), "1057049557");
    // The stored body raises the bodies count to 1 and leaves metadata at 100.
    ASSERT_TRUE(store_body(store(), make_header({ .uid = 950 }), "body").has_value());

    auto progress = load_sync_progress(store(), k_account, k_inbox);
    ASSERT_TRUE(progress.has_value());
    EXPECT_EQ(progress->metadata, 100U);
    EXPECT_EQ(progress->bodies, 1U);
    // server_count is the message count from the mailbox status, 950, not the 100 messages stored.
    EXPECT_EQ(progress->server_count, 950U);
    EXPECT_FALSE(progress->history_complete);
    // Allows five seconds between the write and this read of the database clock.
    EXPECT_GE(progress->last_sync, std::stoll(raw().scalar("SELECT unixepoch()")) - 5);
}

TEST_F(SyncStore, EveryRefusalLeavesTheDatabaseUnchanged)
{
    store_first_window();
    // A valid next batch: new mail 1001..1010.
    SyncBatch const valid = plan_batch(status_of(7, 1011, 960), headers_for(1001, 1010), 100);
    ASSERT_EQ(valid.window.kind, SyncKind::NewMail);

    struct Case {
        char const* name;
        std::function<void(SyncBatch&)> spoil;
    };
    // Each spoil changes one field, so each case shows that a single check alone refuses the
    // batch.
    std::vector<Case> const cases {
        { "previous validity",
            [](SyncBatch& b) {
                b.previous.validity = mail::UidValidity { 8 };
            } },
        { "previous high uid",
            [](SyncBatch& b) {
                b.previous.high_uid = mail::Uid { 999 };
            } },
        { "previous history",
            [](SyncBatch& b) {
                b.previous.history_before = mail::Uid { 900 };
            } },
        { "previous reconcile",
            [](SyncBatch& b) {
                b.previous.reconcile_before = mail::Uid { 1000 };
            } },
        { "window start",
            [](SyncBatch& b) {
                b.window.start = mail::Uid { 1002 };
            } },
        { "window end",
            [](SyncBatch& b) {
                b.window.end = mail::Uid { 1009 };
            } },
        { "next validity",
            [](SyncBatch& b) {
                b.window.next.validity = mail::UidValidity { 8 };
            } },
        { "next high uid",
            [](SyncBatch& b) {
                b.window.next.high_uid = mail::Uid { 1011 };
            } },
        { "next history",
            [](SyncBatch& b) {
                b.window.next.history_before = mail::Uid { 1 };
            } },
        { "next reconcile",
            [](SyncBatch& b) {
                b.window.next.reconcile_before = mail::Uid { 1 };
            } },
        { "kind",
            [](SyncBatch& b) {
                b.window.kind = SyncKind::History;
            } },
        { "no plan for the mailbox",
            [](SyncBatch& b) {
                b.mailbox.uid_next = mail::Uid { 0 };
            } },
        { "mailbox below the checkpoint",
            [](SyncBatch& b) {
                b.mailbox.uid_next = mail::Uid { 900 };
            } },
        { "201 headers",
            [](SyncBatch& b) {
                // 201 headers is one more than the 200 that FullBatchOfTwoHundredIsApplied
                // applies.
                b.headers = headers_for(1001, 1201);
            } },
        { "uid twice",
            [](SyncBatch& b) {
                b.headers.push_back(b.headers.front());
            } },
        { "other account",
            [](SyncBatch& b) {
                b.headers.back().account = mail::AccountId { "other" };
            } },
        { "other folder",
            [](SyncBatch& b) {
                b.headers.back().folder = mail::FolderName { "Archive" };
            } },
        { "folder differing in case",
            [](SyncBatch& b) {
                // Folder names must match exactly, so one that differs only in case is refused.
                b.headers.back().folder = mail::FolderName { "Inbox" };
            } },
        { "other validity",
            [](SyncBatch& b) {
                b.headers.back().uid_validity = mail::UidValidity { 8 };
            } },
        { "uid below window",
            [](SyncBatch& b) {
                b.headers.back().uid = mail::Uid { 1000 };
            } },
        { "uid above window",
            [](SyncBatch& b) {
                b.headers.back().uid = mail::Uid { 1011 };
            } },
    };
    // One snapshot is taken, and every refusal must reproduce it exactly.
    auto const before = dump();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so spoils do not add up.
        SyncBatch batch = valid;
        c.spoil(batch);
        auto applied = apply_sync_batch(store(), k_account, k_inbox, batch);
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error().kind, StorageErrorKind::Refused);
        EXPECT_EQ(dump(), before);
    }
    // The unspoiled batch still applies after all the refusals, and only the high UID moves, to
    // 1010.
    ASSERT_TRUE(apply_sync_batch(store(), k_account, k_inbox, valid).has_value());
    EXPECT_EQ(checkpoint(), checkpoint_of(7, 1010, 901, 1001));
    // The same batch again no longer continues from the stored checkpoint.
    auto again = apply_sync_batch(store(), k_account, k_inbox, valid);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, StorageErrorKind::Refused);
}

TEST_F(SyncStore, WritesAfterABatchWaitForTheDiskAgain)
{
    // Only the batch's own commit may skip the flush: an outbox or draft
    // write after it, applied or refused midway, must be durable.
    auto synchronous = [&] {
        // Reads the connection's synchronous setting, in which 2 means FULL.
        return store().query_single("PRAGMA synchronous", [](Statement const& row) { return row.integer(0); });
    };
    int const k_full = 2;
    ASSERT_EQ(synchronous(), k_full);
    store_first_window();
    EXPECT_EQ(synchronous(), k_full);

    // Makes the checkpoint update fail, so the next batch fails after its earlier writes.
    raw().exec("CREATE TRIGGER fail BEFORE UPDATE ON sync_state BEGIN SELECT RAISE(ABORT,'injected'); END");
    auto const batch = plan_batch(status_of(7, 1011, 960), headers_for(1001, 1010), 100);
    auto failed = apply_sync_batch(store(), k_account, k_inbox, batch);
    ASSERT_FALSE(failed.has_value());
    // The setting is back to FULL after a failed batch, just as after a successful one.
    EXPECT_EQ(synchronous(), k_full);
}

TEST_F(SyncStore, FullBatchOfTwoHundredIsApplied)
{
    // A window of 200 and next UID 201 give one window, 1..200, which reaches UID 1, so history is
    // complete.
    auto batch = plan_batch(status_of(7, 201, 200), headers_for(1, 200), 200);
    ASSERT_EQ(batch.window.start, mail::Uid { 1 });
    ASSERT_TRUE(apply_sync_batch(store(), k_account, k_inbox, batch).has_value());
    EXPECT_EQ(raw().scalar("SELECT count(*) FROM messages"), "200");
    EXPECT_TRUE(load_sync_progress(store(), k_account, k_inbox)->history_complete);
}

TEST_F(SyncStore, VanishedMessagesAreDeletedOnlyInsideTheWindowAndValidity)
{
    // Validity 6 first, then a reset to 7; another folder at validity 7.
    sync_headers(headers_for(1, 10, 6));
    // The same UIDs under validity 7 reset the folder, but the validity 6 rows stay stored.
    sync_headers(headers_for(1, 10, 7));
    auto archive = headers_for(1, 10);
    for (auto& header : archive) {
        header.folder = mail::FolderName { "Archive" };
    }
    sync_headers(archive);
    ASSERT_EQ(checkpoint(), checkpoint_of(7, 10, 1, 11));

    // Reconcile of 6..10 from the top, where the server no longer has 8.
    std::vector<mail::Header> present;
    for (std::uint32_t uid : { 6U, 7U, 9U, 10U }) {
        present.push_back(headers_for(uid, uid).front());
    }
    // A window of 5 taken from the top gives 6..10, and UID 8 is missing from the headers.
    auto batch = plan_batch(status_of(7, 11, 9), present, 5);
    ASSERT_EQ(batch.window.kind, SyncKind::Reconcile);
    ASSERT_EQ(batch.window.start, mail::Uid { 6 });
    ASSERT_TRUE(apply_sync_batch(store(), k_account, k_inbox, batch).has_value());

    EXPECT_EQ(raw().scalar("SELECT group_concat(uid) FROM (SELECT uid FROM messages WHERE folder='INBOX' AND "
                           "validity=7 ORDER BY uid)"),
        "1,2,3,4,5,6,7,9,10");
    EXPECT_EQ(raw().scalar("SELECT count(*) FROM messages WHERE validity=6 AND uid=8"), "1");
    EXPECT_EQ(raw().scalar("SELECT count(*) FROM messages WHERE folder='Archive' AND uid=8"), "1");
    EXPECT_EQ(raw().scalar("SELECT count(*) FROM message_links WHERE folder='INBOX' AND validity=7 AND uid=8"), "0");
    // "subject 8" is still found twice, for the validity 6 row and the Archive copy, so the search
    // index lost only the deleted row.
    EXPECT_EQ(raw().scalar("SELECT count(*) FROM search WHERE search MATCH '\"subject 8\"'"), "2");
    // The reconcile mark moves down to 6, the start of the window just checked.
    EXPECT_EQ(checkpoint(), checkpoint_of(7, 10, 1, 6));
}

TEST_F(SyncStore, VanishedMessagesAreDeletedForEveryKindButEmpty)
{
    // Three stored UIDs the server no longer has: 950 of the stored window
    // 901..1000, 850 below it and 1005 above it. Each kind of batch deletes
    // only the one inside its own window.
    struct Case {
        char const* name;
        char const* prepare;
        MailboxStatus mailbox;
        SyncKind kind;
        std::uint32_t first;
        std::uint32_t last;
        char const* remaining;
    };
    for (Case const& c : std::vector<Case> {
             { "reset", "DELETE FROM sync_state", status_of(7, 1001, 99), SyncKind::Reset, 901, 1000, "850,1005" },
             { "new mail", "", status_of(7, 1011, 99), SyncKind::NewMail, 1001, 1010, "850,950" },
             { "history", "", status_of(7, 1001, 99), SyncKind::History, 801, 900, "950,1005" },
             { "reconcile", "UPDATE sync_state SET history_before=1", status_of(7, 1001, 99), SyncKind::Reconcile, 901,
                 1000, "850,1005" },
         }) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the same stored window, 901..1000.
        raw().exec("DELETE FROM messages; DELETE FROM sync_state; DELETE FROM cursors");
        store_first_window();
        // 850 and 1005 are written behind the store's back, outside the stored window.
        for (char const* uid : { "850", "1005" }) {
            raw().exec(std::string { "INSERT INTO messages(account,folder,validity,uid,subject,sender,date,message_id,"
                                     "refs,unread,size) VALUES('acct','INBOX',7," }
                + uid + ",'s','f','d','','',0,1)");
        }
        // 'reset' deletes the checkpoint so the plan starts over. 'reconcile' sets history_before
        // to 1 to mark history as done, so the plan turns to reconciling.
        if (*c.prepare != '\0') {
            raw().exec(c.prepare);
        }
        std::vector<mail::Header> present;
        for (mail::Header const& header : headers_for(c.first, c.last)) {
            // The three UIDs are left out of the headers, as if the server no longer had them.
            if (auto const uid = header.uid.value(); uid != 850 && uid != 950 && uid != 1005) {
                present.push_back(header);
            }
        }
        auto batch = plan_batch(c.mailbox, present, 100);
        ASSERT_EQ(batch.window.kind, c.kind);
        ASSERT_EQ(batch.window.start, mail::Uid { c.first });
        ASSERT_EQ(batch.window.end, mail::Uid { c.last });
        ASSERT_TRUE(apply_sync_batch(store(), k_account, k_inbox, batch).has_value());
        // Only the UID inside each window is gone. Reset and reconcile cover 901..1000 and remove
        // 950, new mail covers 1001..1010 and removes 1005, and history covers 801..900 and
        // removes 850.
        EXPECT_EQ(raw().scalar("SELECT group_concat(uid) FROM (SELECT uid FROM messages WHERE uid IN (850,950,1005) "
                               "ORDER BY uid)"),
            c.remaining);
    }
}

TEST_F(SyncStore, EmptyBatchWritesCheckpointAndCursorAndDeletesNothing)
{
    store_first_window();
    // Next UID 1 with no messages means the mailbox is empty.
    auto batch = plan_batch(status_of(7, 1, 0), {}, 100);
    ASSERT_EQ(batch.window.kind, SyncKind::Empty);
    // last_sync is zeroed first, so the check below shows that the empty batch writes it again.
    raw().exec("UPDATE sync_state SET last_sync=0");
    ASSERT_TRUE(apply_sync_batch(store(), k_account, k_inbox, batch).has_value());
    EXPECT_EQ(checkpoint(), checkpoint_of(7, 0, 1, 1));
    EXPECT_EQ(cursor(), "7:0");
    EXPECT_EQ(raw().scalar("SELECT server_count FROM sync_state"), "0");
    EXPECT_NE(raw().scalar("SELECT last_sync FROM sync_state"), "0");
    // An empty window deletes nothing, so all 100 stored messages remain.
    EXPECT_EQ(raw().scalar("SELECT count(*) FROM messages"), "100");
}

TEST_F(SyncStore, UnreadableDateIsStoredAsZero)
{
    auto header = make_header({ .uid = 1, .date = "1 Foo 2003 10:52:37 +0000" });
    sync_headers({ header });
    // The month cannot be parsed, so received_at falls back to 0 and the batch still applies.
    EXPECT_EQ(raw().scalar("SELECT received_at FROM messages"), "0");
}

TEST_F(SyncStore, ResyncUpdatesHeaderAndKeepsBodyOpeningAndPin)
{
    sync_headers({ make_header({ .uid = 1, .subject = "old" }) });
    ASSERT_TRUE(store_opened_body(store(), make_header({ .uid = 1 }), "body").has_value());
    // These values are set directly because the test needs state that the store must keep across a
    // resync.
    raw().exec("UPDATE messages SET pinned=1, opened=12345");
    auto changed = make_header({ .uid = 1, .subject = "new" });
    changed.unread = false;
    sync_headers({ changed });
    EXPECT_EQ(raw().rows("SELECT subject,unread,body,opened,pinned FROM messages"),
        (std::vector<std::vector<std::string>> { { "new", "0", "body", "12345", "1" } }));
}

TEST_F(SyncStore, ResyncLeavesUnchangedLinksAndReplacesChangedOnes)
{
    // A message synced again: its link rows must be what its new Message-ID
    // and References give, however they changed, and the same as before
    // when nothing changed.
    struct Case {
        char const* name;
        char const* stored_extra; // a row written behind the store's back first
        std::string message_id;
        std::string references;
        std::vector<std::vector<std::string>> links;
    };
    // Each expected list gives UID 1's link rows, where own 1 marks its own identifier. A
    // Message-ID holding two identifiers yields no own row at all.
    std::vector<Case> const cases {
        { "unchanged", "", "<me@x>", "<a@x> <b@x>", { { "<a@x>", "0" }, { "<b@x>", "0" }, { "<me@x>", "1" } } },
        { "one reference replaced", "", "<me@x>", "<a@x> <c@x>",
            { { "<a@x>", "0" }, { "<c@x>", "0" }, { "<me@x>", "1" } } },
        { "own identifier made ambiguous", "", "<me@x> <you@x>", "<a@x> <b@x>",
            { { "<a@x>", "0" }, { "<b@x>", "0" } } },
        { "own identifier swapped with a reference", "", "<a@x>", "<me@x> <b@x>",
            { { "<a@x>", "1" }, { "<b@x>", "0" }, { "<me@x>", "0" } } },
        { "references dropped", "", "<me@x>", "", { { "<me@x>", "1" } } },
        { "a stored row this build would not write",
            "INSERT INTO message_links VALUES('acct','INBOX',7,1,'<stray@x>',0)", "<me@x>", "<a@x> <b@x>",
            { { "<a@x>", "0" }, { "<b@x>", "0" }, { "<me@x>", "1" } } },
        { "a stored row that is not text", "INSERT INTO message_links VALUES('acct','INBOX',7,1,x'ff',0)", "<me@x>",
            "<a@x> <b@x>", { { "<a@x>", "0" }, { "<b@x>", "0" }, { "<me@x>", "1" } } },
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the tables that the next sync writes, so each case starts afresh.
        raw().exec("DELETE FROM messages; DELETE FROM sync_state; DELETE FROM cursors");
        // UID 2 refers to <me@x>, so changes to UID 1 must never alter UID 2's links.
        sync_headers({ make_header({ .uid = 1, .message_id = "<me@x>", .references = "<a@x> <b@x>" }),
            make_header({ .uid = 2, .message_id = "<other@x>", .references = "<me@x>" }) });
        if (*c.stored_extra != '\0') {
            // Inserts a row the store would not write before the resync. It must be gone
            // afterwards.
            raw().exec(c.stored_extra);
        }
        sync_headers({ make_header({ .uid = 1, .message_id = c.message_id, .references = c.references }),
            make_header({ .uid = 2, .message_id = "<other@x>", .references = "<me@x>" }) });
        // The CAST lets a blob row show as text if it survived.
        EXPECT_EQ(raw().rows("SELECT CAST(reference AS TEXT),own FROM message_links WHERE uid=1 ORDER BY reference"),
            c.links);
        EXPECT_EQ(raw().rows("SELECT reference,own FROM message_links WHERE uid=2 ORDER BY reference"),
            (std::vector<std::vector<std::string>> { { "<me@x>", "0" }, { "<other@x>", "1" } }));
    }
}

TEST_F(SyncStore, ResetToNewValidityDropsOldMessagesFromProgress)
{
    sync_headers(headers_for(1, 10, 6));
    sync_headers(headers_for(1, 3, 9));
    auto progress = load_sync_progress(store(), k_account, k_inbox);
    ASSERT_TRUE(progress.has_value());
    // Progress counts only validity 9's three messages, while the table still holds the ten
    // validity 6 rows, 13 in all.
    EXPECT_EQ(progress->metadata, 3U);
    EXPECT_EQ(raw().scalar("SELECT count(*) FROM messages"), "13");
}

TEST_F(SyncStore, HistoryIsCompleteOnlyAtOne)
{
    store_first_window();
    for (auto const& [history_before, complete] :
        std::vector<std::pair<int, bool>> { { 1, true }, { 2, false }, { 0, false } }) {
        // Only 1 means complete. 2 still leaves UID 1 to fetch, and 0 is not treated as done
        // either.
        raw().exec("UPDATE sync_state SET history_before=" + std::to_string(history_before));
        EXPECT_EQ(load_sync_progress(store(), k_account, k_inbox)->history_complete, complete) << history_before;
    }
}

TEST_F(SyncStore, FailureInTheMiddleLeavesTheDatabaseAsBefore)
{
    store_first_window();
    // New mail 1001..1010 that also rewrites 995..1000 (a reset would), and a
    // history window 801..900 where stored 850 must go; each trigger fails
    // one step part-way through.
    raw().exec("INSERT INTO messages(account,folder,validity,uid,subject,sender,date,message_id,refs,unread,size) "
               "VALUES('acct','INBOX',7,850,'s','f','d','<850@x>','',0,1)");
    struct Injection {
        char const* name;
        char const* trigger;
    };
    // Each trigger fails one step: a header upsert, a link insert for UID 860, the deletion of
    // 850, the checkpoint update or the cursor update.
    for (Injection const& injection : std::vector<Injection> {
             { "header upsert",
                 "CREATE TRIGGER fail BEFORE INSERT ON messages WHEN new.uid=850 BEGIN "
                 "SELECT RAISE(ABORT,'injected'); END" },
             { "link rewrite",
                 "CREATE TRIGGER fail BEFORE INSERT ON message_links WHEN new.uid=860 BEGIN "
                 "SELECT RAISE(ABORT,'injected'); END" },
             { "deletion", "CREATE TRIGGER fail BEFORE DELETE ON messages BEGIN SELECT RAISE(ABORT,'injected'); END" },
             { "checkpoint",
                 "CREATE TRIGGER fail BEFORE UPDATE ON sync_state BEGIN "
                 "SELECT RAISE(ABORT,'injected'); END" },
             { "cursor", "CREATE TRIGGER fail BEFORE UPDATE ON cursors BEGIN SELECT RAISE(ABORT,'injected'); END" },
         }) {
        SCOPED_TRACE(injection.name);
        // History 801..900 with 850 absent: upserts, links, a deletion, then
        // the checkpoint and the cursor.
        std::vector<mail::Header> headers = headers_for(801, 849);
        auto upper = headers_for(851, 900);
        headers.insert(headers.end(), upper.begin(), upper.end());
        if (std::string_view { injection.name } == "header upsert") {
            // Appended only in the upsert case, so the other upserts run before the failure. In
            // the other cases 850 is absent and therefore deleted.
            headers.push_back(headers_for(850, 850).front()); // reaches the trigger last
        }
        // The stored window starts at 901, so the plan continues history at 801..900.
        auto batch = plan_batch(status_of(7, 1001, 960), headers, 100);
        ASSERT_EQ(batch.window.kind, SyncKind::History);
        raw().exec(injection.trigger);
        // The snapshot is taken after the trigger exists, so the comparison sees only what the
        // failed apply changed.
        auto const before = dump();
        auto applied = apply_sync_batch(store(), k_account, k_inbox, batch);
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error().kind, StorageErrorKind::Database);
        // The transaction must be closed as well as rolled back.
        EXPECT_FALSE(store().in_transaction());
        EXPECT_EQ(dump(), before);
        // Dropping the trigger lets the next case create its own trigger named fail.
        raw().exec("DROP TRIGGER fail");
    }
}

TEST_F(SyncStore, StatusCountsMatchAFreshCountAfterEveryKindOfWrite)
{
    // The status is read before every step, so each step starts from
    // counts the store already knows, and compared after it with a count
    // of the rows themselves through another connection.
    auto window_batch = [&](MailboxStatus const& mailbox, std::set<std::uint32_t> const& absent = {},
                            std::string const& subject_of_120 = "subject 120") {
        // Plans with no headers only to learn the window, then fills in headers for exactly that
        // window.
        SyncBatch batch = plan_batch(mailbox, {}, 100);
        if (batch.window.kind == SyncKind::Empty) {
            return batch;
        }
        for (mail::Header& header :
            headers_for(batch.window.start.value(), batch.window.end.value(), mailbox.uid_validity.value())) {
            // Absent UIDs are left out so that a reconcile deletes them.
            if (absent.contains(header.uid.value())) {
                continue;
            }
            // A changed subject for UID 120 makes a reconcile update that message without removing
            // it.
            if (header.uid.value() == 120) {
                header.subject = subject_of_120;
            }
            batch.headers.push_back(std::move(header));
        }
        return batch;
    };
    auto apply = [&](SyncBatch const& batch, SyncKind kind) {
        // A failing ASSERT here ends only this lambda, so the loop checks HasFatalFailure after
        // each step.
        ASSERT_EQ(batch.window.kind, kind);
        auto const applied = apply_sync_batch(store(), k_account, k_inbox, batch);
        ASSERT_TRUE(applied.has_value()) << applied.error().message;
    };
    auto header_of = [](std::uint32_t uid) {
        return make_header({ .uid = uid });
    };

    struct Step {
        char const* name;
        std::function<void()> write;
    };
    // Steps run in order, and each one works on the state the earlier steps left.
    std::vector<Step> const steps {
        { "reset",
            [&] {
                apply(window_batch(status_of(7, 201, 200)), SyncKind::Reset);
            } },
        { "body stored",
            [&] {
                ASSERT_TRUE(store_body(store(), header_of(150), "body").has_value());
            } },
        { "history",
            [&] {
                apply(window_batch(status_of(7, 201, 200)), SyncKind::History);
            } },
        { "body stored on opening",
            [&] {
                ASSERT_TRUE(store_opened_body(store(), header_of(50), "body").has_value());
            } },
        { "body opened",
            [&] {
                ASSERT_TRUE(open_cached_body(store(), header_of(50)).has_value());
            } },
        { "new mail",
            [&] {
                apply(window_batch(status_of(7, 211, 210)), SyncKind::NewMail);
            } },
        { "reconcile deleting a message with a body and changing another",
            [&] {
                // UID 150 holds the body stored earlier, so leaving it out deletes a message that
                // has a body.
                apply(window_batch(status_of(7, 211, 209), { 150 }, "changed"), SyncKind::Reconcile);
            } },
        { "reconcile of unchanged mail",
            [&] {
                apply(window_batch(status_of(7, 211, 209)), SyncKind::Reconcile);
            } },
        { "reconcile bringing a message back and changing another",
            [&] {
                auto batch = window_batch(status_of(7, 211, 210));
                // The window 111..210 includes 150, which the previous step deleted.
                ASSERT_EQ(batch.window.start, mail::Uid { 111 });
                apply(batch, SyncKind::Reconcile);
            } },
        { "bodies evicted",
            [&] {
                // The quota 1 << 20 is 1 MiB, and the body of 3 << 19 bytes is 1.5 MiB. That is
                // over the quota, so at least one body is evicted.
                ASSERT_TRUE(save_cache_policy(store(), k_account, { CacheMode::Smart, 60, 1U << 20 }).has_value());
                ASSERT_TRUE(store_body(store(), header_of(60), std::string(3U << 19, 'b')).has_value());
                auto const evicted = enforce_cache_quota(store(), k_account);
                ASSERT_TRUE(evicted.has_value());
                ASSERT_GT(*evicted, 0U);
            } },
        { "another folder",
            [&] {
                std::vector<mail::Header> archive = headers_for(1, 5);
                for (auto& header : archive) {
                    header.folder = mail::FolderName { "Archive" };
                }
                // A write to another folder must leave the INBOX counts unchanged.
                auto batch = plan_batch(status_of(7, 6, 5), archive, 100, mail::FolderName { "Archive" });
                ASSERT_TRUE(apply_sync_batch(store(), k_account, mail::FolderName { "Archive" }, batch).has_value());
            } },
        { "reset to a new validity",
            [&] {
                // Validity 9 replaces 7, so the counts cover only validity 9 rows.
                apply(window_batch(status_of(9, 4, 3)), SyncKind::Reset);
            } },
        { "reset back over stored messages",
            [&] {
                // Returns to validity 7, where rows stored earlier already exist.
                apply(window_batch(status_of(7, 211, 210)), SyncKind::Reset);
            } },
        { "failed apply",
            [&] {
                raw().exec("CREATE TRIGGER fail BEFORE UPDATE ON sync_state BEGIN SELECT RAISE(ABORT,'x'); END");
                // Reads the status right before the failed write, so counts held from that moment
                // must not take in the undone writes.
                static_cast<void>(load_sync_progress(store(), k_account, k_inbox));
                auto batch = window_batch(status_of(7, 221, 220));
                ASSERT_EQ(batch.window.kind, SyncKind::NewMail);
                ASSERT_FALSE(apply_sync_batch(store(), k_account, k_inbox, batch).has_value());
                raw().exec("DROP TRIGGER fail");
            } },
        { "refused batch",
            [&] {
                auto batch = window_batch(status_of(7, 221, 220));
                // A wrong previous high UID makes the store refuse the batch.
                batch.previous.high_uid = mail::Uid { 1 };
                ASSERT_FALSE(apply_sync_batch(store(), k_account, k_inbox, batch).has_value());
            } },
        { "another connection",
            [&] {
                // A row with a body is written through another connection, and the counts must
                // still include it.
                raw().exec(
                    "INSERT INTO messages(account,folder,validity,uid,subject,sender,date,message_id,refs,unread,"
                    "size,body) VALUES('acct','INBOX',7,5000,'s','f','d','','',0,1,'b')");
            } },
        { "status read inside a transaction that is rolled back",
            [&] {
                auto const undone = store().transaction([&](MailStore& s) -> StorageResult<void> {
                    TRY(s.execute_batch(
                        "INSERT INTO messages(account,folder,validity,uid,subject,sender,date,message_id,refs,unread,"
                        "size,body) VALUES('acct','INBOX',7,6000,'s','f','d','','',0,1,'b')"));
                    TRY(load_sync_progress(s, k_account, k_inbox));
                    // Returning an error rolls back the insert after progress has already been
                    // read inside the transaction.
                    return std::unexpected(StorageError::database(0, "undone"));
                });
                ASSERT_FALSE(undone.has_value());
            } },
        { "empty",
            [&] {
                apply(window_batch(status_of(7, 1, 0)), SyncKind::Empty);
            } },
    };
    for (Step const& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(load_sync_progress(store(), k_account, k_inbox).has_value());
        step.write();
        // An ASSERT inside a step ends only that lambda, so the test stops here.
        if (HasFatalFailure()) {
            return;
        }
        auto const progress = load_sync_progress(store(), k_account, k_inbox);
        ASSERT_TRUE(progress.has_value());
        // The fresh count covers INBOX messages and bodies at the validity held in sync_state, or
        // at 0 when there is no row, taken through the raw connection.
        EXPECT_EQ(std::to_string(progress->metadata) + " " + std::to_string(progress->bodies),
            raw().scalar("SELECT count(*)||' '||coalesce(sum(body IS NOT NULL),0) FROM messages WHERE "
                         "account='acct' AND folder='INBOX' AND validity=coalesce((SELECT validity FROM sync_state "
                         "WHERE account='acct' AND folder='INBOX'),0)"));
    }
}

} // namespace
} // namespace tavrin::storage
