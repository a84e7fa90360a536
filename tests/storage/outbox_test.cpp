// The draft and the outbox state machine: which moves are allowed from
// which state, and what each operation leaves behind when it is refused.
#include "storage/draft.h"
#include "storage/outbox.h"
#include "storage/store.h"
#include "storage/store_test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace tavrin::storage {
namespace {

using mail::Outgoing;
using testing::RawDb;

// Two accounts let every lookup be tried by the owner and by a stranger. k_states holds the five
// state names exactly as the outbox table's state column stores them, which the tests write and
// read back as raw text.
mail::AccountId const k_account { "acc-1" };
mail::AccountId const k_other_account { "acc-2" };
constexpr std::string_view k_states[] = { "queued", "submitting", "sent", "failed", "uncertain" };

// entry_in_state builds rows in any state without going through set_outbox_state, and state_of
// reads the raw column back. Tests can therefore check what the database holds rather than only
// what an operation reports.
class Outbox : public testing::StoreFixture {
protected:
    // An entry put straight into `state`, as earlier operations would have left it.
    std::int64_t entry_in_state(std::string_view state, mail::AccountId const& account = k_account)
    {
        // The entry is made by the normal queueing path so its other columns are as enqueueing
        // leaves them. Only the state column is then overwritten with raw SQL, which skips the
        // moves the state table would otherwise require.
        auto const id = enqueue_outgoing(store(), account, Outgoing { "to@example.org", "subject", "body" });
        EXPECT_TRUE(id);
        EXPECT_TRUE(store().execute("UPDATE outbox SET state=? WHERE id=?", state, *id));
        return *id;
    }

    // Returns nullopt when the row is gone, which is how the tests tell a removed entry from one
    // left in place. It uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be
    // used in functions returning void.
    std::optional<std::string> state_of(std::int64_t id)
    {
        auto row = store().query("SELECT state FROM outbox WHERE id=?", id);
        EXPECT_TRUE(row);
        auto const found = row->step();
        EXPECT_TRUE(found);
        if (!*found) {
            return std::nullopt;
        }
        // The state comes back as its stored name, so it compares directly with k_states entries
        // and with enum_name results.
        return row->text(0).value();
    }
};

// Tries all 25 pairs of the five stored states and five targets, and only the four listed moves
// may succeed. For example, "queued" to Submitting matches the first row of allowed, while
// "queued" to Sent matches none and must be refused.
TEST_F(Outbox, SetStateAllowsOnlyTheMovesOfTheStateTable)
{
    struct Move {
        std::string_view from;
        OutboxState to;
    };
    Move const allowed[] = {
        { "queued", OutboxState::Submitting },
        { "submitting", OutboxState::Sent },
        { "submitting", OutboxState::Failed },
        { "submitting", OutboxState::Uncertain },
    };
    OutboxState const targets[] = { OutboxState::Queued, OutboxState::Submitting, OutboxState::Sent,
        OutboxState::Failed, OutboxState::Uncertain };
    // Each pair gets a fresh entry, so a move made in one round never changes the starting state
    // of the next.
    for (std::string_view const from : k_states) {
        for (OutboxState const to : targets) {
            SCOPED_TRACE(std::string { from } + " -> " + std::string { base::enum_name(to) });
            bool const is_allowed
                = std::ranges::any_of(allowed, [&](Move const& m) { return m.from == from && m.to == to; });
            auto const id = entry_in_state(from);
            auto const moved = set_outbox_state(store(), id, to);
            if (is_allowed) {
                EXPECT_TRUE(moved);
                EXPECT_EQ(state_of(id), base::enum_name(to));
            } else {
                // ASSERT here because error() may only be read when moved holds an error.
                ASSERT_FALSE(moved);
                EXPECT_EQ(moved.error().kind, StorageErrorKind::Refused);
                // A refused move must leave the stored text untouched; for example, "sent" stays
                // "sent" after an attempt to move it back to Queued.
                EXPECT_EQ(state_of(id), from);
            }
        }
    }
}

// Each stored name must survive enum_from_name then enum_name unchanged. Near misses must parse to
// nullopt: another case ("Sent"), an unknown word, the empty string and a trailing space.
TEST(OutboxState, OnlyTheStoredNamesAreStates)
{
    for (std::string_view const name : k_states) {
        EXPECT_EQ(base::enum_name(base::enum_from_name<OutboxState>(name).value()), name);
    }
    // No other text is a state, however close.
    for (std::string_view const other : { "Sent", "deleted", "", "queued " }) {
        EXPECT_EQ(base::enum_from_name<OutboxState>(other), std::nullopt) << '"' << other << '"';
    }
}

// Undo (restore), discard (delete) and load are each run against start states and owners, and
// every call asks for k_account. Only a queued entry of k_account is found. A miss is reported as
// NoRow by restore and load, but as Refused by delete.
TEST_F(Outbox, UndoDiscardAndLoadFindOnlyQueuedEntriesOfTheAccount)
{
    enum class Op { Restore, Delete, Load };
    struct Case {
        Op op;
        std::string_view from;
        mail::AccountId owner;
        std::optional<StorageErrorKind> failure; // none: succeeds
    };
    Case const cases[] = {
        { Op::Restore, "queued", k_account, std::nullopt },
        { Op::Restore, "submitting", k_account, StorageErrorKind::NoRow },
        { Op::Restore, "sent", k_account, StorageErrorKind::NoRow },
        { Op::Restore, "failed", k_account, StorageErrorKind::NoRow },
        { Op::Restore, "uncertain", k_account, StorageErrorKind::NoRow },
        { Op::Restore, "queued", k_other_account, StorageErrorKind::NoRow },
        { Op::Delete, "queued", k_account, std::nullopt },
        { Op::Delete, "submitting", k_account, StorageErrorKind::Refused },
        { Op::Delete, "sent", k_account, StorageErrorKind::Refused },
        { Op::Delete, "failed", k_account, StorageErrorKind::Refused },
        { Op::Delete, "uncertain", k_account, StorageErrorKind::Refused },
        { Op::Delete, "queued", k_other_account, StorageErrorKind::Refused },
        { Op::Load, "queued", k_account, std::nullopt },
        { Op::Load, "submitting", k_account, StorageErrorKind::NoRow },
        { Op::Load, "sent", k_account, StorageErrorKind::NoRow },
        { Op::Load, "queued", k_other_account, StorageErrorKind::NoRow },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(
            std::to_string(static_cast<int>(c.op)) + " from " + std::string { c.from } + " of " + c.owner.value());
        // A successful restore leaves a draft with text. A draft with text blocks the next restore
        // with Refused, so drafts are cleared before every case.
        ASSERT_TRUE(store().execute("DELETE FROM drafts"));
        // The entry belongs to c.owner while every call below asks for k_account, so the
        // k_other_account rows exercise the account filter.
        auto const id = entry_in_state(c.from, c.owner);
        std::optional<StorageError> failure;
        std::optional<Outgoing> answered;
        switch (c.op) {
        case Op::Restore:
            if (auto r = restore_queued_to_draft(store(), k_account, id); r) {
                answered = *r;
            } else {
                failure = r.error();
            }
            break;
        case Op::Delete:
            if (auto r = delete_queued(store(), k_account, id); !r) {
                failure = r.error();
            }
            break;
        case Op::Load:
            if (auto r = load_queued(store(), k_account, id); r) {
                answered = *r;
            } else {
                failure = r.error();
            }
            break;
        }
        EXPECT_EQ(failure.has_value(), c.failure.has_value());
        if (failure && c.failure) {
            EXPECT_EQ(failure->kind, *c.failure);
        }
        // Only a successful restore or delete removes the row; load leaves it in place. For
        // example, Delete from "queued" of k_account makes state_of return nullopt, while Load
        // from "queued" keeps "queued".
        bool const removed = !c.failure && c.op != Op::Load;
        EXPECT_EQ(state_of(id), removed ? std::nullopt : std::optional<std::string> { c.from });
        if (answered) {
            EXPECT_EQ(*answered, (Outgoing { "to@example.org", "subject", "body" }));
        }
        // Only a successful restore leaves a draft; every other case must find the drafts table as
        // cleared above.
        auto const draft = read_draft(store());
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->has_value(), c.op == Op::Restore && !c.failure);
    }
}

// Even with the widest bound, INT64_MAX, a fresh store lists no entries, and reading the draft
// gives nullopt rather than an error.
TEST_F(Outbox, NewStoreHasNoDraftAndAnEmptyOutbox)
{
    EXPECT_EQ(read_draft(store()).value(), std::nullopt);
    EXPECT_TRUE(list_outbox(store(), k_account, INT64_MAX, 50).value().empty());
}

// A draft whose three fields are all empty is still a stored draft (Outgoing {}, not nullopt).
// Quotes and newlines come back unchanged.
TEST_F(Outbox, DraftOfEmptyTextsIsADraft)
{
    ASSERT_TRUE(write_draft(store(), "", "", ""));
    EXPECT_EQ(read_draft(store()).value(), Outgoing {});
    ASSERT_TRUE(write_draft(store(), "a@example.org", "Hi \"there\"", "line 1\nline 2"));
    EXPECT_EQ(read_draft(store()).value(), (Outgoing { "a@example.org", "Hi \"there\"", "line 1\nline 2" }));
}

// The second enqueue removes the draft written just before it. Each entry gets a Message-ID of the
// fixed form matched below, different between entries, and the list shows the newer entry first.
TEST_F(Outbox, QueueingTakesTheDraftAndGivesEachEntryItsOwnMessageId)
{
    auto const first = enqueue_outgoing(store(), k_account, Outgoing { "a@example.org", "one", "1" });
    ASSERT_TRUE(first);
    ASSERT_TRUE(write_draft(store(), "b@example.org", "two", "2"));
    auto const second = enqueue_outgoing(store(), k_account, Outgoing { "b@example.org", "two", "2" });
    ASSERT_TRUE(second);
    EXPECT_EQ(read_draft(store()).value(), std::nullopt);

    // Angle brackets around a fixed prefix, exactly 32 lowercase hex digits, and a fixed domain.
    std::regex const form { "<tavrin\\.[0-9a-f]{32}@tavrin-mail\\.invalid>" };
    auto const id1 = load_outbox_message_id(store(), k_account, *first);
    auto const id2 = load_outbox_message_id(store(), k_account, *second);
    ASSERT_TRUE(id1 && id2);
    EXPECT_TRUE(std::regex_match(*id1, form)) << *id1;
    EXPECT_TRUE(std::regex_match(*id2, form)) << *id2;
    EXPECT_NE(*id1, *id2);
    EXPECT_EQ(list_outbox(store(), k_account, INT64_MAX, 10).value(),
        (std::vector<OutboxEntry> { { *second, "b@example.org", "two", OutboxState::Queued },
            { *first, "a@example.org", "one", OutboxState::Queued } }));
}

// The trigger makes deleting the draft abort, so queueing fails partway. No outbox row may remain
// and the draft must be intact, which means adding the entry and taking the draft succeed or fail
// together.
TEST_F(Outbox, FailedQueueingAddsNoEntryAndKeepsTheDraft)
{
    ASSERT_TRUE(write_draft(store(), "a@example.org", "kept", "body"));
    ASSERT_TRUE(store().execute_batch(
        "CREATE TRIGGER keep_draft BEFORE DELETE ON drafts BEGIN SELECT RAISE(ABORT,'draft locked'); END"));
    auto const queued = enqueue_outgoing(store(), k_account, Outgoing { "a@example.org", "kept", "body" });
    ASSERT_FALSE(queued);
    // The trigger's abort surfaces as the Database kind, not Refused.
    EXPECT_EQ(queued.error().kind, StorageErrorKind::Database);
    EXPECT_TRUE(list_outbox(store(), k_account, INT64_MAX, 10).value().empty());
    EXPECT_EQ(read_draft(store()).value(), (Outgoing { "a@example.org", "kept", "body" }));
}

// After the highest id is discarded, the next enqueue gets that same id, so ids follow the rows
// present rather than a counter that remembers deleted ones.
TEST_F(Outbox, DiscardingTheNewestEntryFreesItsIdForTheNextOne)
{
    auto const first = enqueue_outgoing(store(), k_account, Outgoing { "a", "b", "c" });
    auto const newest = enqueue_outgoing(store(), k_account, Outgoing { "a", "b", "c" });
    ASSERT_TRUE(first && newest);
    ASSERT_TRUE(delete_queued(store(), k_account, *newest));
    auto const next = enqueue_outgoing(store(), k_account, Outgoing { "a", "b", "c" });
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, *newest);
}

// A draft with any nonempty field, here only a subject, blocks undo with Refused and leaves both
// the entry and the draft as they were. An all-empty draft does not block undo and is replaced by
// the restored message.
TEST_F(Outbox, UndoIsBlockedOnlyByADraftWithSomeText)
{
    auto const id
        = enqueue_outgoing(store(), k_account, Outgoing { "to@example.org", "queued subject", "queued body" });
    ASSERT_TRUE(id);

    ASSERT_TRUE(write_draft(store(), "", "only a subject", ""));
    auto const blocked = restore_queued_to_draft(store(), k_account, *id);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, StorageErrorKind::Refused);
    EXPECT_EQ(state_of(*id), "queued");
    EXPECT_EQ(read_draft(store()).value(), (Outgoing { "", "only a subject", "" }));

    ASSERT_TRUE(write_draft(store(), "", "", ""));
    auto const restored = restore_queued_to_draft(store(), k_account, *id);
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, (Outgoing { "to@example.org", "queued subject", "queued body" }));
    EXPECT_EQ(read_draft(store()).value(), *restored);
    EXPECT_EQ(state_of(*id), std::nullopt);
}

// The lookup ignores state (a "sent" entry is found) but needs the right account and an existing
// row; sent + 1 has no row. A NULL message_id gives NoRow too, just like a missing row.
TEST_F(Outbox, MessageIdIsFoundInAnyStateButOnlyForTheAccount)
{
    auto const sent = entry_in_state("sent");
    EXPECT_TRUE(load_outbox_message_id(store(), k_account, sent));
    EXPECT_EQ(load_outbox_message_id(store(), k_other_account, sent).error().kind, StorageErrorKind::NoRow);
    EXPECT_EQ(load_outbox_message_id(store(), k_account, sent + 1).error().kind, StorageErrorKind::NoRow);
    // Entries queued before Message-IDs existed have none.
    ASSERT_TRUE(store().execute("UPDATE outbox SET message_id=NULL WHERE id=?", sent));
    EXPECT_EQ(load_outbox_message_id(store(), k_account, sent).error().kind, StorageErrorKind::NoRow);
}

// Inserts 250 sent rows for acc-1 with even ids 2 to 500, plus one queued acc-2 row at id 7,
// straight into the database file.
TEST_F(Outbox, ListIsNewestFirstBelowTheBoundWithItsLimitClamped)
{
    {
        RawDb raw { file() };
        raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<250) "
                 "INSERT INTO outbox(id,account,recipient,subject,body,state) "
                 "SELECT i*2,'acc-1','r'||i,'s'||i,'b','sent' FROM n");
        raw.exec(
            "INSERT INTO outbox(id,account,recipient,subject,body,state) VALUES(7,'acc-2','other','x','b','queued')");
    }
    struct Case {
        std::int64_t before;
        std::uint32_t limit;
        std::size_t count;
        std::int64_t first_id;
    };
    // A limit of 0 still gives one entry and limits over 200 give 200, so the limit is clamped to
    // 1..200. The before bound is exclusive: before 100 starts at 98, before 9 gives 8, 6, 4 and 2
    // (four entries), and before 1 gives none.
    Case const cases[] = {
        { INT64_MAX, 0, 1, 500 },
        { INT64_MAX, 1, 1, 500 },
        { INT64_MAX, 199, 199, 500 },
        { INT64_MAX, 200, 200, 500 },
        { INT64_MAX, 500, 200, 500 },
        { INT64_MAX, 4294967295U, 200, 500 },
        { 100, 10, 10, 98 },
        { 9, 10, 4, 8 },
        { 1, 10, 0, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE("before " + std::to_string(c.before) + " limit " + std::to_string(c.limit));
        auto const entries = list_outbox(store(), k_account, c.before, c.limit);
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->size(), c.count);
        if (!entries->empty()) {
            EXPECT_EQ(entries->front().id, c.first_id);
        }
        EXPECT_TRUE(std::ranges::is_sorted(*entries, std::ranges::greater {}, &OutboxEntry::id));
        EXPECT_TRUE(std::ranges::none_of(*entries, [](OutboxEntry const& e) { return e.recipient == "other"; }));
    }
    EXPECT_EQ(list_outbox(store(), k_other_account, INT64_MAX, 10).value(),
        (std::vector<OutboxEntry> { { 7, "other", "x", OutboxState::Queued } }));
}

// x'00' stores a blob as the recipient. The listing must then fail as a whole with Database rather
// than skip that row.
TEST_F(Outbox, UnreadableRowFailsTheWholeList)
{
    ASSERT_TRUE(store().execute(
        "INSERT INTO outbox(account,recipient,subject,body,state) VALUES('acc-1',x'00','s','b','sent')"));
    auto const entries = list_outbox(store(), k_account, INT64_MAX, 10);
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error().kind, StorageErrorKind::Database);
}

} // namespace
} // namespace tavrin::storage
