/*
 * Keeps the outbox table with fixed SQL statements, one per operation. Every state change or
 * deletion names the state the entry must be in and checks how many rows changed, so an entry that
 * moved on in the meantime is left alone. Queueing and restoring run inside a store transaction,
 * so the draft row and the outbox row change together. Rows come back through outgoing_from_row or
 * entry_from_row, and pages are read by descending id.
 */
#include "storage/outbox.h"

#include "base/try.h"
#include "storage/draft.h"

#include <algorithm>
#include <optional>
#include <sqlite3.h>
#include <utility>

namespace tavrin::storage {

namespace {

// The engine makes the Message-ID in the same statement: 16 random bytes as
// 32 lower-case hex digits. The unique index turns a collision into a
// failed queueing rather than two messages sharing an id.
constexpr std::string_view k_enqueue
    = "INSERT INTO outbox(account,recipient,subject,body,state,message_id) VALUES(?,?,?,?,?,"
      "'<tavrin.'||lower(hex(randomblob(16)))||'@tavrin-mail.invalid>')";
// Ties the domain in the SQL text to k_message_id_domain, so the build fails if the two ever
// differ.
static_assert(k_enqueue.find(k_message_id_domain) != std::string_view::npos);
// The draft is always the row with id 1; enqueueing deletes it and restoring writes it back under
// the same id.
constexpr std::string_view k_delete_draft = "DELETE FROM drafts WHERE id=1";
// The trailing state=? is the guard: an entry that has already left that state matches no row.
constexpr std::string_view k_set_state = "UPDATE outbox SET state=? WHERE id=? AND state=?";
constexpr std::string_view k_count_nonempty_drafts
    = "SELECT count(*) FROM drafts WHERE recipient<>'' OR subject<>'' OR body<>''";
constexpr std::string_view k_select_queued
    = "SELECT recipient,subject,body FROM outbox WHERE account=? AND id=? AND state=?";
constexpr std::string_view k_restore_draft
    = "INSERT INTO drafts(id,recipient,subject,body) VALUES(1,?,?,?) ON CONFLICT(id) DO UPDATE SET "
      "recipient=excluded.recipient,subject=excluded.subject,body=excluded.body";
constexpr std::string_view k_delete_queued = "DELETE FROM outbox WHERE account=? AND id=? AND state=?";
constexpr std::string_view k_select_message_id
    = "SELECT message_id FROM outbox WHERE account=? AND id=? AND message_id IS NOT NULL";
// Paging by id: pass the smallest id of the previous page as `before` to get the next one.
constexpr std::string_view k_list
    = "SELECT id,recipient,subject,state FROM outbox WHERE account=? AND id<? ORDER BY id DESC LIMIT ?";

// The state an entry must be in to move to `target`; none for a target no
// operation may set.
std::optional<OutboxState> required_state(OutboxState target)
{
    // Nothing moves an entry back to queued, so that target falls through to none.
    switch (target) {
    case OutboxState::Submitting:
        return OutboxState::Queued;
    case OutboxState::Sent:
    case OutboxState::Failed:
    case OutboxState::Uncertain:
        return OutboxState::Submitting;
    case OutboxState::Queued:
        break;
    }
    return std::nullopt;
}

StorageResult<mail::Outgoing> select_queued(MailStore& store, mail::AccountId const& account, std::int64_t id)
{
    return store.query_single(k_select_queued, outgoing_from_row, account, id, OutboxState::Queued);
}

StorageResult<OutboxEntry> entry_from_row(Statement const& row)
{
    auto id = TRY(row.integer(0));
    auto recipient = TRY(row.text(1));
    auto subject = TRY(row.text(2));
    auto const stored = TRY(row.text(3));
    // A stored name with no OutboxState fails the row with SQLITE_MISMATCH rather than guessing a
    // state.
    auto const state = base::enum_from_name<OutboxState>(stored);
    if (!state) {
        return std::unexpected(StorageError::database(SQLITE_MISMATCH, "unknown outbox state"));
    }
    return OutboxEntry { id, std::move(recipient), std::move(subject), *state };
}

} // namespace

StorageResult<std::int64_t> enqueue_outgoing(
    MailStore& store, mail::AccountId const& account, mail::Outgoing const& outgoing)
{
    return store.transaction([&](MailStore& s) -> StorageResult<std::int64_t> {
        TRY(s.execute(k_enqueue, account, outgoing.to, outgoing.subject, outgoing.body, OutboxState::Queued));
        // Read right after the insert, on the same connection inside the transaction, so it names
        // the new entry.
        std::int64_t const id = s.last_insert_rowid();
        // A missing draft deletes nothing, and that count is not checked.
        TRY(s.execute(k_delete_draft));
        return id;
    });
}

StorageResult<void> set_outbox_state(MailStore& store, std::int64_t id, OutboxState new_state)
{
    // For example, Sent needs Submitting, while Queued has no required state and is refused here
    // without touching the table.
    auto const from = required_state(new_state);
    if (!from) {
        return std::unexpected(StorageError::refused());
    }
    auto const changed = TRY(store.execute(k_set_state, new_state, id, *from));
    // A missing id and an entry in another state both change zero rows, so both fail as Refused.
    if (changed != 1) {
        return std::unexpected(StorageError::refused());
    }
    return {};
}

StorageResult<mail::Outgoing> restore_queued_to_draft(MailStore& store, mail::AccountId const& account, std::int64_t id)
{
    return store.transaction([&](MailStore& s) -> StorageResult<mail::Outgoing> {
        // A draft the user is writing must not be overwritten; one whose
        // texts are all empty holds nothing to lose.
        auto const drafts
            = TRY(s.query_single(k_count_nonempty_drafts, [](Statement const& row) { return row.integer(0); }));
        if (drafts != 0) {
            return std::unexpected(StorageError::refused());
        }
        // A missing, foreign or no longer queued entry fails here with NoRow, before the draft is
        // written.
        auto outgoing = TRY(select_queued(s, account, id));
        TRY(s.execute(k_restore_draft, outgoing.to, outgoing.subject, outgoing.body));
        // The count is not checked: the select in this same transaction has just found the entry
        // queued.
        TRY(s.execute(k_delete_queued, account, id, OutboxState::Queued));
        return outgoing;
    });
}

StorageResult<void> delete_queued(MailStore& store, mail::AccountId const& account, std::int64_t id)
{
    // Unlike restore_queued_to_draft, any miss here is Refused, not NoRow.
    auto const deleted = TRY(store.execute(k_delete_queued, account, id, OutboxState::Queued));
    if (deleted != 1) {
        return std::unexpected(StorageError::refused());
    }
    return {};
}

StorageResult<mail::Outgoing> load_queued(MailStore& store, mail::AccountId const& account, std::int64_t id)
{
    return select_queued(store, account, id);
}

StorageResult<std::string> load_outbox_message_id(MailStore& store, mail::AccountId const& account, std::int64_t id)
{
    // An entry whose message_id is NULL counts as missing and answers NoRow.
    return store.query_single(k_select_message_id, [](Statement const& row) { return row.text(0); }, account, id);
}

StorageResult<std::vector<OutboxEntry>> list_outbox(
    MailStore& store, mail::AccountId const& account, std::int64_t before, std::uint32_t limit)
{
    // For example, a limit of 0 becomes 1, and 500 becomes 200.
    std::uint32_t const clamped = std::clamp<std::uint32_t>(limit, 1, k_max_outbox_page);
    auto rows = TRY(store.query(k_list, account, before, clamped));
    std::vector<OutboxEntry> entries;
    for (;;) {
        auto const more = TRY(rows.step());
        if (!more) {
            return entries;
        }
        // One row with an unknown state fails the whole page.
        auto entry = TRY(entry_from_row(rows));
        entries.push_back(std::move(entry));
    }
}

} // namespace tavrin::storage
