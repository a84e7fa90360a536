#pragma once
// The outbox and its state machine. Every change of an entry's state is one
// guarded statement that names the state it starts from and must change
// exactly one row; that guard decides the race between the user's undo or
// discard and the delivery that starts after the hold, so never read a
// state and then write it in two steps.
//
//   (none) -> queued              enqueue_outgoing (the draft goes with it)
//   queued -> submitting          set_outbox_state (point of no return)
//   submitting -> sent|failed|uncertain   set_outbox_state
//   submitting -> uncertain       at every opening of the store
//   queued -> (deleted, back in the draft)  restore_queued_to_draft
//   queued -> (deleted)           delete_queued
// "sent", "failed" and "uncertain" are final.

#include "base/enum_names.h"
#include "mail/records.h"
#include "storage/storage_error.h"
#include "storage/store.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::storage {

enum class OutboxState : std::uint8_t { Queued, Submitting, Sent, Uncertain, Failed };

// The names the store keeps and the page reads. The outbox table's CHECK
// lists them too (migrations.cpp asserts it), so a new state needs a
// migration.
constexpr std::array<base::EnumName<OutboxState>, 5> enum_names(base::EnumType<OutboxState>)
{
    return { {
        { OutboxState::Queued, "queued" },
        { OutboxState::Submitting, "submitting" },
        { OutboxState::Sent, "sent" },
        { OutboxState::Uncertain, "uncertain" },
        { OutboxState::Failed, "failed" },
    } };
}
static_assert(base::enum_table_is_dense<OutboxState>());

// Every generated Message-ID ends with this fixed, never-routable domain.
inline constexpr std::string_view k_message_id_domain = "tavrin-mail.invalid";
inline constexpr std::uint32_t k_max_outbox_page = 200;

// One entry as the outbox list shows it; body and Message-ID stay out.
struct OutboxEntry {
    std::int64_t id = 0;
    std::string recipient;
    std::string subject;
    OutboxState state = OutboxState::Queued;

    bool operator==(OutboxEntry const&) const = default;
};

// Adds a "queued" entry with a new Message-ID and deletes the draft, in one
// transaction. Answers the new entry's id.
[[nodiscard]] StorageResult<std::int64_t> enqueue_outgoing(
    MailStore& store, mail::AccountId const& account, mail::Outgoing const& outgoing);

// Moves an entry (any account) to "submitting" from "queued", or to "sent",
// "failed" or "uncertain" from "submitting". Any other target, or an entry
// not in the required state, fails with Refused.
[[nodiscard]] StorageResult<void> set_outbox_state(MailStore& store, std::int64_t id, OutboxState new_state);

// Takes a queued entry of the account back into the draft. Refused while a
// draft with any non-empty text exists; NoRow when the entry is missing, of
// another account or no longer queued.
[[nodiscard]] StorageResult<mail::Outgoing> restore_queued_to_draft(
    MailStore& store, mail::AccountId const& account, std::int64_t id);

// Deletes a queued entry of the account; Refused when none was deleted.
[[nodiscard]] StorageResult<void> delete_queued(MailStore& store, mail::AccountId const& account, std::int64_t id);

// The texts of a queued entry of the account; NoRow otherwise.
[[nodiscard]] StorageResult<mail::Outgoing> load_queued(
    MailStore& store, mail::AccountId const& account, std::int64_t id);

// The Message-ID of an entry of the account, whatever its state; NoRow when
// there is no such entry or it has none.
[[nodiscard]] StorageResult<std::string> load_outbox_message_id(
    MailStore& store, mail::AccountId const& account, std::int64_t id);

// The account's entries with an id below `before`, newest first. The limit
// is clamped to 1..200.
[[nodiscard]] StorageResult<std::vector<OutboxEntry>> list_outbox(
    MailStore& store, mail::AccountId const& account, std::int64_t before, std::uint32_t limit);

} // namespace tavrin::storage
