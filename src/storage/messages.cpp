/*
 * Reads message headers by fixed column positions, pages through an account's headers, and loads
 * or stores bodies. Loading or storing an opened body stamps the opened time that cache eviction
 * uses to protect recently read bodies. The page query joins cursors, so it returns only rows at a
 * folder's current validity.
 */
#include "storage/messages.h"

#include "base/try.h"
#include "storage/rows.h"

namespace tavrin::storage {

namespace {

// Pages by uid across all of the account's folders: pass the smallest uid of the last page as the
// next before.
constexpr auto k_page_sql = join_sql("SELECT ", k_header_columns,
    " FROM messages m JOIN cursors c ON m.account=c.account AND m.folder=c.folder AND m.validity=c.validity "
    "WHERE m.account=? AND m.uid<? ORDER BY m.uid DESC LIMIT ?");
constexpr std::string_view k_read_body_sql
    = "SELECT body FROM messages WHERE account=? AND folder=? AND validity=? AND uid=?";
constexpr std::string_view k_stamp_opening_sql
    = "UPDATE messages SET opened=unixepoch() WHERE account=? AND folder=? AND validity=? AND uid=?";
constexpr std::string_view k_store_opened_body_sql
    = "UPDATE messages SET body=?,opened=unixepoch() WHERE account=? AND folder=? AND validity=? AND uid=?";
constexpr std::string_view k_store_body_sql
    = "UPDATE messages SET body=? WHERE account=? AND folder=? AND validity=? AND uid=?";

} // namespace

StorageResult<mail::Header> header_from_row(Statement const& row)
{
    mail::Header header;
    // Read column by column; the first unreadable one decides the failure.
    // A field may hold its value as a plain one or as a StrongType of it.
    auto read_text = [&]<typename Field>(int column, Field& into) -> StorageResult<void> {
        into = Field { TRY(row.text(column)) };
        return {};
    };
    auto read_u32 = [&]<typename Field>(int column, Field& into) -> StorageResult<void> {
        into = Field { TRY(row.u32(column)) };
        return {};
    };
    // The && chain stops at the first failed read and leaves that error in read. A
    // default-constructed StorageResult<void> is success.
    StorageResult<void> read;
    (void)((read = read_text(0, header.account)) && (read = read_text(1, header.folder))
        && (read = read_u32(2, header.uid_validity)) && (read = read_u32(3, header.uid))
        && (read = read_text(4, header.subject)) && (read = read_text(5, header.from))
        && (read = read_text(6, header.date)) && (read = read_text(7, header.message_id))
        && (read = read_text(8, header.references)));
    TRY(std::move(read));
    auto unread = TRY(row.flag(9));
    header.unread = unread;
    TRY(read_u32(10, header.size));
    return header;
}

StorageResult<std::vector<mail::Header>> read_headers(Statement& statement)
{
    return collect_rows(statement, header_from_row);
}

std::uint32_t clamp_limit(std::uint32_t limit, std::uint32_t maximum)
{
    // Zero still fetches one row. Example: limit 0 gives 1, and limit 500 with maximum 100 gives
    // 100.
    if (limit == 0) {
        return 1;
    }
    return limit > maximum ? maximum : limit;
}

StorageResult<std::vector<mail::Header>> list_headers(
    MailStore& store, mail::AccountId const& account, mail::Uid before, std::uint32_t limit)
{
    auto page = TRY(store.query(k_page_sql, account, before, clamp_limit(limit, k_max_page_size)));
    return read_headers(page);
}

StorageResult<std::optional<std::string>> load_body(MailStore& store, mail::Header const& header)
{
    auto read = TRY(store.query(k_read_body_sql, header.account, header.folder, header.uid_validity, header.uid));
    TRY(read.step_row());
    // A NULL body reads as none, meaning nothing is cached for this message.
    return read.optional_text(0);
}

StorageResult<std::optional<std::string>> open_cached_body(MailStore& store, mail::Header const& header)
{
    auto body = load_body(store, header);
    // A failed read or an uncached body is returned as it is, without stamping.
    if (!body || !*body) {
        return body;
    }
    // The stamp protects the body from eviction for the next 30 days.
    TRY(store.execute(k_stamp_opening_sql, header.account, header.folder, header.uid_validity, header.uid));
    return body;
}

StorageResult<void> store_opened_body(MailStore& store, mail::Header const& header, std::string_view body)
{
    TRY(store.execute(k_store_opened_body_sql, body, header.account, header.folder, header.uid_validity, header.uid));
    return {};
}

// Unlike store_opened_body, this leaves opened alone, so the body stays evictable unless it is
// pinned or was opened recently.
StorageResult<void> store_body(MailStore& store, mail::Header const& header, std::string_view body)
{
    TRY(store.execute(k_store_body_sql, body, header.account, header.folder, header.uid_validity, header.uid));
    return {};
}

} // namespace tavrin::storage
