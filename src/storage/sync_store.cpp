#include "storage/sync_store.h"

#include "storage/messages.h"
#include "storage/rows.h"
#include "storage/search_terms.h"
#include "storage/threads.h"

#include <limits>
#include <unordered_set>

namespace tavrin::storage {

namespace {

constexpr std::string_view k_read_checkpoint_sql
    = "SELECT validity,high_uid,history_before,reconcile_before FROM sync_state WHERE account=? AND folder=?";
constexpr std::string_view k_upsert_header_sql
    = "INSERT INTO messages(account,folder,validity,uid,subject,sender,date,message_id,refs,unread,size,received_at) "
      "VALUES(?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(account,folder,validity,uid) DO UPDATE SET "
      "subject=excluded.subject,sender=excluded.sender,date=excluded.date,message_id=excluded.message_id,"
      "refs=excluded.refs,unread=excluded.unread,size=excluded.size,received_at=excluded.received_at";
constexpr std::string_view k_window_uids_sql
    = "SELECT uid FROM messages WHERE account=? AND folder=? AND validity=? AND uid BETWEEN ? AND ?";
constexpr std::string_view k_remove_message_sql
    = "DELETE FROM messages WHERE account=? AND folder=? AND validity=? AND uid=?";
constexpr std::string_view k_write_checkpoint_sql
    = "INSERT INTO sync_state VALUES(?,?,?,?,?,?,?,unixepoch()) ON CONFLICT(account,folder) DO UPDATE SET "
      "validity=excluded.validity,high_uid=excluded.high_uid,history_before=excluded.history_before,"
      "reconcile_before=excluded.reconcile_before,server_count=excluded.server_count,last_sync=excluded.last_sync";
constexpr std::string_view k_write_cursor_sql
    = "INSERT INTO cursors VALUES(?,?,?,?) ON CONFLICT(account,folder) DO UPDATE SET "
      "validity=excluded.validity,uid=excluded.uid";
constexpr std::string_view k_read_status_sql
    = "SELECT validity,server_count,history_before,last_sync FROM sync_state WHERE account=? AND folder=?";
constexpr std::string_view k_count_messages_sql
    = "SELECT count(*),coalesce(sum(body IS NOT NULL),0) FROM messages WHERE account=? AND folder=? AND validity=?";
constexpr auto k_search_sql
    = join_sql("SELECT ", k_header_columns,
               " FROM search JOIN messages m ON m.rowid=search.rowid JOIN cursors c ON c.account=m.account AND "
               "c.folder=m.folder AND c.validity=m.validity WHERE search MATCH ? AND m.account=? "
               "ORDER BY rank LIMIT ?");

StorageError refused()
{
    return StorageError::refused();
}

// Everything that can be checked without writing: the batch continues from
// the stored checkpoint, is exactly what the planner gives for it, and its
// headers belong to the window.
StorageResult<void> check_batch(MailStore& store, provider::AccountId const& account,
                                provider::FolderName const& folder, provider::SyncBatch const& batch)
{
    auto stored = load_checkpoint(store, account, folder);
    if (!stored)
        return std::unexpected(stored.error());
    if (*stored != batch.previous)
        return std::unexpected(refused());

    provider::SyncWindow const& window = batch.window;
    std::uint64_t const span
        = window.end >= window.start ? std::uint64_t{window.end.value()} - window.start.value() : 0;
    std::uint32_t const length
        = static_cast<std::uint32_t>(std::min<std::uint64_t>(span + 1, std::numeric_limits<std::uint32_t>::max()));
    auto const planned = provider::plan_sync_window(batch.mailbox, batch.previous, length);
    if (!planned || *planned != window)
        return std::unexpected(refused());

    if (batch.headers.size() > provider::k_max_batch_size)
        return std::unexpected(refused());
    std::unordered_set<provider::Uid> uids;
    uids.reserve(batch.headers.size());
    for (provider::Header const& header : batch.headers)
        uids.insert(header.uid);
    if (uids.size() < batch.headers.size())
        return std::unexpected(refused());
    for (provider::Header const& header : batch.headers) {
        if (header.account != account || header.folder != folder
            || header.uid_validity != batch.mailbox.uid_validity || header.uid < window.start
            || header.uid > window.end)
            return std::unexpected(refused());
    }
    return {};
}

StorageResult<void> upsert_header(MailStore& store, provider::Header const& header)
{
    std::int64_t const received_at = provider::parse_date(header.date).value_or(0);
    auto upserted = store.execute(k_upsert_header_sql, header.account, header.folder, header.uid_validity, header.uid,
                                  header.subject, header.from, header.date, header.message_id, header.references,
                                  header.unread, header.size, received_at);
    if (!upserted)
        return std::unexpected(upserted.error());
    return rewrite_message_links(store, header);
}

// Deletes the stored UIDs of the window that the batch no longer has, only at
// the mailbox's validity. The stored UIDs are read to the end first.
StorageResult<void> remove_vanished(MailStore& store, provider::AccountId const& account,
                                    provider::FolderName const& folder, provider::SyncBatch const& batch)
{
    provider::UidValidity const validity = batch.mailbox.uid_validity;
    StorageResult<std::vector<provider::Uid>> stored;
    {
        auto query = store.query(k_window_uids_sql, account, folder, validity, batch.window.start, batch.window.end);
        if (!query)
            return std::unexpected(query.error());
        stored = collect_rows(*query, [](Statement const& row) -> StorageResult<provider::Uid> {
            auto uid = row.u32(0);
            if (!uid)
                return std::unexpected(uid.error());
            return provider::Uid{*uid};
        });
        if (!stored)
            return std::unexpected(stored.error());
    }
    std::unordered_set<provider::Uid> fetched;
    fetched.reserve(batch.headers.size());
    for (provider::Header const& header : batch.headers)
        fetched.insert(header.uid);
    for (provider::Uid const uid : *stored) {
        if (fetched.contains(uid))
            continue;
        if (auto removed = store.execute(k_remove_message_sql, account, folder, validity, uid); !removed)
            return std::unexpected(removed.error());
    }
    return {};
}

} // namespace

StorageResult<provider::SyncCheckpoint> load_checkpoint(MailStore& store, provider::AccountId const& account,
                                                        provider::FolderName const& folder)
{
    auto query = store.query(k_read_checkpoint_sql, account, folder);
    if (!query)
        return std::unexpected(query.error());
    auto row = query->step();
    if (!row)
        return std::unexpected(row.error());
    if (!*row)
        return provider::SyncCheckpoint{};
    auto validity = query->u32(0);
    auto high_uid = query->u32(1);
    auto history_before = query->u32(2);
    auto reconcile_before = query->u32(3);
    for (auto const* read : {&validity, &high_uid, &history_before, &reconcile_before}) {
        if (!*read)
            return std::unexpected(read->error());
    }
    return provider::SyncCheckpoint{provider::UidValidity{*validity}, provider::Uid{*high_uid},
                                    provider::Uid{*history_before}, provider::Uid{*reconcile_before}};
}

StorageResult<void> apply_sync_batch(MailStore& store, provider::AccountId const& account,
                                     provider::FolderName const& folder, provider::SyncBatch const& batch)
{
    if (auto checked = check_batch(store, account, folder, batch); !checked)
        return checked;

    // A batch undone by a power cut is simply fetched again by the next sync.
    return store.replayable_transaction([&](MailStore& s) -> StorageResult<void> {
        for (provider::Header const& header : batch.headers) {
            if (auto upserted = upsert_header(s, header); !upserted)
                return upserted;
        }
        if (batch.window.kind != provider::SyncKind::Empty) {
            if (auto removed = remove_vanished(s, account, folder, batch); !removed)
                return removed;
        }
        provider::SyncCheckpoint const& next = batch.window.next;
        auto checkpoint = s.execute(k_write_checkpoint_sql, account, folder, next.validity, next.high_uid,
                                    next.history_before, next.reconcile_before, batch.mailbox.exists);
        if (!checkpoint)
            return std::unexpected(checkpoint.error());
        auto cursor = s.execute(k_write_cursor_sql, account, folder, next.validity, next.high_uid);
        if (!cursor)
            return std::unexpected(cursor.error());
        return {};
    });
}

StorageResult<SyncProgress> load_sync_progress(MailStore& store, provider::AccountId const& account,
                                               provider::FolderName const& folder)
{
    SyncProgress progress;
    std::uint32_t validity = 0;
    {
        auto status = store.query(k_read_status_sql, account, folder);
        if (!status)
            return std::unexpected(status.error());
        auto row = status->step();
        if (!row)
            return std::unexpected(row.error());
        if (*row) {
            auto stored_validity = status->u32(0);
            auto server_count = status->u32(1);
            auto history_before = status->u32(2);
            auto last_sync = status->integer(3);
            for (auto const* failed : {&stored_validity, &server_count, &history_before}) {
                if (!*failed)
                    return std::unexpected(failed->error());
            }
            if (!last_sync)
                return std::unexpected(last_sync.error());
            validity = *stored_validity;
            progress.server_count = *server_count;
            progress.history_complete = *history_before == 1;
            progress.last_sync = *last_sync;
        }
    }
    auto counts = store.query(k_count_messages_sql, account, folder, validity);
    if (!counts)
        return std::unexpected(counts.error());
    if (auto row = counts->step_row(); !row)
        return std::unexpected(row.error());
    auto metadata = counts->u32(0);
    if (!metadata)
        return std::unexpected(metadata.error());
    auto bodies = counts->u32(1);
    if (!bodies)
        return std::unexpected(bodies.error());
    progress.metadata = *metadata;
    progress.bodies = *bodies;
    return progress;
}

StorageResult<std::vector<provider::Header>> search_headers(MailStore& store, provider::AccountId const& account,
                                                           std::string_view query, std::uint32_t limit)
{
    std::string const expression = search_expression(query);
    if (expression.empty())
        return list_headers(store, account, k_newest_page, limit);
    auto search = store.query(k_search_sql, expression, account, clamp_limit(limit, k_max_page_size));
    if (!search)
        return std::unexpected(search.error());
    return read_headers(*search);
}

} // namespace tavrin::storage
