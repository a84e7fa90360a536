#include "storage/sync_store.h"

#include "base/try.h"
#include "storage/messages.h"
#include "storage/rows.h"
#include "storage/search_terms.h"
#include "storage/search_tokenizer.h"
#include "storage/threads.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <unordered_set>

namespace tavrin::storage {

namespace {

constexpr std::string_view k_read_checkpoint_sql
    = "SELECT validity,high_uid,history_before,reconcile_before FROM sync_state WHERE account=? AND folder=?";
// The header upsert, for several headers in one statement: the full-text
// index writes out what it holds at the start of every statement of a
// transaction, so a statement per header would write a tiny segment per
// header and merge them again; one statement per chunk writes one.
constexpr std::string_view k_upsert_headers_head
    = "INSERT INTO messages(account,folder,validity,uid,subject,sender,date,message_id,refs,unread,size,received_at) "
      "VALUES(?,?,?,?,?,?,?,?,?,?,?,?)";
constexpr std::string_view k_upsert_headers_row = ",(?,?,?,?,?,?,?,?,?,?,?,?)";
// A stored row that already holds these values is left as it is, so a
// sweep over unchanged mail rewrites no index entry.
constexpr std::string_view k_upsert_headers_tail
    = " ON CONFLICT(account,folder,validity,uid) DO UPDATE SET "
      "subject=excluded.subject,sender=excluded.sender,date=excluded.date,message_id=excluded.message_id,"
      "refs=excluded.refs,unread=excluded.unread,size=excluded.size,received_at=excluded.received_at "
      "WHERE subject IS NOT excluded.subject OR sender IS NOT excluded.sender OR date IS NOT excluded.date OR "
      "message_id IS NOT excluded.message_id OR refs IS NOT excluded.refs OR unread IS NOT excluded.unread OR "
      "size IS NOT excluded.size OR received_at IS NOT excluded.received_at";
constexpr int k_upsert_columns = 12;
// A whole batch is one statement (at most 2,400 parameters).
constexpr std::size_t k_headers_per_upsert = mail::k_max_batch_size;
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
constexpr auto k_search_sql = join_sql("SELECT ", k_header_columns,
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
StorageResult<void> check_batch(
    MailStore& store, mail::AccountId const& account, mail::FolderName const& folder, mail::SyncBatch const& batch)
{
    auto stored = TRY(load_checkpoint(store, account, folder));
    if (stored != batch.previous) {
        return std::unexpected(refused());
    }

    mail::SyncWindow const& window = batch.window;
    std::uint64_t const span
        = window.end >= window.start ? std::uint64_t { window.end.value() } - window.start.value() : 0;
    std::uint32_t const length
        = static_cast<std::uint32_t>(std::min<std::uint64_t>(span + 1, std::numeric_limits<std::uint32_t>::max()));
    auto const planned = mail::plan_sync_window(batch.mailbox, batch.previous, length);
    if (!planned || *planned != window) {
        return std::unexpected(refused());
    }

    if (batch.headers.size() > mail::k_max_batch_size) {
        return std::unexpected(refused());
    }
    std::unordered_set<mail::Uid> uids;
    uids.reserve(batch.headers.size());
    for (mail::Header const& header : batch.headers) {
        uids.insert(header.uid);
    }
    if (uids.size() < batch.headers.size()) {
        return std::unexpected(refused());
    }
    for (mail::Header const& header : batch.headers) {
        if (header.account != account || header.folder != folder || header.uid_validity != batch.mailbox.uid_validity
            || header.uid < window.start || header.uid > window.end) {
            return std::unexpected(refused());
        }
    }
    return {};
}

std::string upsert_headers_sql(std::size_t rows)
{
    std::string sql { k_upsert_headers_head };
    for (std::size_t i = 1; i < rows; ++i) {
        sql.append(k_upsert_headers_row);
    }
    sql.append(k_upsert_headers_tail);
    return sql;
}

// The headers in the batch's order, so rows are numbered as one statement
// per header would number them.
StorageResult<void> upsert_headers(MailStore& store, std::span<mail::Header const> headers)
{
    while (!headers.empty()) {
        std::span<mail::Header const> const chunk = headers.first(std::min(headers.size(), k_headers_per_upsert));
        headers = headers.subspan(chunk.size());
        auto statement = TRY(store.prepare(upsert_headers_sql(chunk.size())));
        int first = 1;
        for (mail::Header const& header : chunk) {
            std::int64_t const received_at = mail::parse_date(header.date).value_or(0);
            TRY(statement.bind_all_from(first, header.account, header.folder, header.uid_validity, header.uid,
                header.subject, header.from, header.date, header.message_id, header.references, header.unread,
                header.size, received_at));
            first += k_upsert_columns;
        }
        TRY(statement.run());
    }
    return {};
}

// Deletes the stored UIDs of the window that the batch no longer has, only at
// the mailbox's validity. The stored UIDs are read to the end first.
StorageResult<void> remove_vanished(
    MailStore& store, mail::AccountId const& account, mail::FolderName const& folder, mail::SyncBatch const& batch)
{
    mail::UidValidity const validity = batch.mailbox.uid_validity;
    std::vector<mail::Uid> stored;
    {
        auto query
            = TRY(store.query(k_window_uids_sql, account, folder, validity, batch.window.start, batch.window.end));
        stored = TRY(collect_rows(
            query, [](Statement const& row) -> StorageResult<mail::Uid> { return mail::Uid { TRY(row.u32(0)) }; }));
    }
    std::unordered_set<mail::Uid> fetched;
    fetched.reserve(batch.headers.size());
    for (mail::Header const& header : batch.headers) {
        fetched.insert(header.uid);
    }
    for (mail::Uid const uid : stored) {
        if (fetched.contains(uid)) {
            continue;
        }
        TRY(store.execute(k_remove_message_sql, account, folder, validity, uid));
    }
    return {};
}

FolderCountKey count_key(mail::AccountId const& account, mail::FolderName const& folder, mail::UidValidity validity)
{
    return FolderCountKey { account.value(), folder.value(), validity.value() };
}

// After an applied batch, the folder's counts at the mailbox's validity
// follow from what the batch did, when they were known before it: every
// row it inserted is a new message of that folder and validity without a
// body, and its updates touch neither keys nor bodies. A deletion may take
// a body with it, so the counts are taken again after one.
void carry_counts_forward(MailStore& store, FolderCountKey const& key, std::optional<FolderCounts> const& known,
    StorageResult<WriteMark> const& before)
{
    auto const after = store.write_mark();
    if (!known || !before || !after || after->others != before->others || after->own.deleted != before->own.deleted) {
        store.folder_counts().forget();
        return;
    }
    std::uint64_t const messages = known->messages + (after->own.inserted - before->own.inserted);
    if (messages > std::numeric_limits<std::uint32_t>::max()) {
        store.folder_counts().forget();
        return;
    }
    store.folder_counts().remember(key, FolderCounts { static_cast<std::uint32_t>(messages), known->bodies }, *after);
}

} // namespace

StorageResult<mail::SyncCheckpoint> load_checkpoint(
    MailStore& store, mail::AccountId const& account, mail::FolderName const& folder)
{
    auto query = TRY(store.query(k_read_checkpoint_sql, account, folder));
    auto row = TRY(query.step());
    if (!row) {
        return mail::SyncCheckpoint {};
    }
    auto const validity = TRY(query.u32(0));
    auto const high_uid = TRY(query.u32(1));
    auto const history_before = TRY(query.u32(2));
    auto const reconcile_before = TRY(query.u32(3));
    return mail::SyncCheckpoint { mail::UidValidity { validity }, mail::Uid { high_uid }, mail::Uid { history_before },
        mail::Uid { reconcile_before } };
}

StorageResult<void> apply_sync_batch(
    MailStore& store, mail::AccountId const& account, mail::FolderName const& folder, mail::SyncBatch const& batch)
{
    TRY(check_batch(store, account, folder, batch));

    FolderCountKey const key = count_key(account, folder, batch.mailbox.uid_validity);
    // Without a mark the counts are simply taken again at the next status.
    auto const before = store.write_mark();
    std::optional<FolderCounts> const known = before ? store.folder_counts().find(key, *before) : std::nullopt;
    // A batch undone by a power cut is simply fetched again by the next sync.
    TRY(store.replayable_transaction([&](MailStore& s) -> StorageResult<void> {
        TRY(upsert_headers(s, batch.headers));
        // The links only touch each header's own rows, so they follow once
        // every header is stored.
        TRY(rewrite_batch_links(s, batch.headers));
        if (batch.window.kind != mail::SyncKind::Empty) {
            TRY(remove_vanished(s, account, folder, batch));
        }
        mail::SyncCheckpoint const& next = batch.window.next;
        TRY(s.execute(k_write_checkpoint_sql, account, folder, next.validity, next.high_uid, next.history_before,
            next.reconcile_before, batch.mailbox.exists));
        TRY(s.execute(k_write_cursor_sql, account, folder, next.validity, next.high_uid));
        return {};
    }));
    carry_counts_forward(store, key, known, before);
    return {};
}

StorageResult<SyncProgress> load_sync_progress(
    MailStore& store, mail::AccountId const& account, mail::FolderName const& folder)
{
    SyncProgress progress;
    std::uint32_t validity = 0;
    {
        auto status = TRY(store.query(k_read_status_sql, account, folder));
        auto row = TRY(status.step());
        if (row) {
            validity = TRY(status.u32(0));
            progress.server_count = TRY(status.u32(1));
            progress.history_complete = TRY(status.u32(2)) == 1;
            progress.last_sync = TRY(status.integer(3));
        }
    }
    FolderCountKey const key = count_key(account, folder, mail::UidValidity { validity });
    auto const now = store.write_mark();
    std::optional<FolderCounts> counts = now ? store.folder_counts().find(key, *now) : std::nullopt;
    if (!counts) {
        auto query = TRY(store.query(k_count_messages_sql, account, folder, validity));
        TRY(query.step_row());
        auto const messages = TRY(query.u32(0));
        auto const bodies = TRY(query.u32(1));
        counts = FolderCounts { messages, bodies };
        // Counts taken inside a transaction may still be rolled back, and a
        // rollback changes no mark.
        if (now && !store.in_transaction()) {
            store.folder_counts().remember(key, *counts, *now);
        }
    }
    progress.metadata = counts->messages;
    progress.bodies = counts->bodies;
    return progress;
}

StorageResult<std::vector<mail::Header>> search_headers(
    MailStore& store, mail::AccountId const& account, std::string_view query, std::uint32_t limit)
{
    // Refused before the engine or the quoting sees it (search_terms.h).
    if (!search_query_fits(query)) {
        return std::unexpected(StorageError::refused());
    }
    auto const tokenizer = TRY(SearchTokenizer::open(store));
    std::string const expression
        = TRY(search_expression(query, [&](std::string_view term) { return tokenizer.tokens(term); }));
    if (expression.empty()) {
        return list_headers(store, account, k_newest_page, limit);
    }
    auto search = TRY(store.query(k_search_sql, expression, account, clamp_limit(limit, k_max_page_size)));
    return read_headers(search);
}

} // namespace tavrin::storage
