#pragma once
// The store's side of folder synchronisation: where a folder's sync stands,
// applying one fetched header batch (checked against the stored checkpoint
// before anything is written, then written in one transaction), the folder
// status the page shows, and full-text search over the stored messages.

#include "mail/date_parse.h"
#include "mail/records.h"
#include "mail/sync_batch.h"
#include "mail/sync_planner.h"
#include "storage/storage_error.h"
#include "storage/store.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavrin::storage {

struct SyncProgress {
    std::uint32_t metadata = 0; // stored messages at the checkpoint's validity
    std::uint32_t bodies = 0; // how many of them have a cached body
    std::uint32_t server_count = 0; // EXISTS reported with the last applied batch
    bool history_complete = false; // nothing older remains to be fetched
    std::int64_t last_sync = 0; // Unix seconds of the last applied batch; 0 = never

    bool operator==(SyncProgress const&) const = default;
};

// The folder's checkpoint; all zero for a folder never synced.
[[nodiscard]] StorageResult<mail::SyncCheckpoint> load_checkpoint(
    MailStore& store, mail::AccountId const& account, mail::FolderName const& folder);

// Applies a batch planned from the stored checkpoint: its headers, their
// links, the removal of stored UIDs of the window the server no longer has,
// the new checkpoint and the folder cursor, all or nothing. A batch that does
// not continue from the stored checkpoint, or that does not match its own
// plan, is Refused and nothing is written.
[[nodiscard]] StorageResult<void> apply_sync_batch(
    MailStore& store, mail::AccountId const& account, mail::FolderName const& folder, mail::SyncBatch const& batch);

[[nodiscard]] StorageResult<SyncProgress> load_sync_progress(
    MailStore& store, mail::AccountId const& account, mail::FolderName const& folder);

// Messages of every folder of the account, at their current validity, whose
// subject, sender or cached body contain every term of the query, best match
// first, at most `limit` (clamped to 1..100). Each term is matched as text.
// A query of nothing but white space and NUL gives the newest page instead.
// A query past the bounds of search_query_fits is Refused unread.
[[nodiscard]] StorageResult<std::vector<mail::Header>> search_headers(
    MailStore& store, mail::AccountId const& account, std::string_view query, std::uint32_t limit);

} // namespace tavrin::storage
