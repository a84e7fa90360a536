#include "storage/messages.h"

#include "storage/rows.h"

namespace tavrin::storage {

namespace {

constexpr auto k_page_sql
    = join_sql("SELECT ", k_header_columns,
               " FROM messages m JOIN cursors c ON m.account=c.account AND m.folder=c.folder AND m.validity=c.validity "
               "WHERE m.account=? AND m.uid<? ORDER BY m.uid DESC LIMIT ?");
constexpr std::string_view k_read_body_sql = "SELECT body FROM messages WHERE account=? AND folder=? AND validity=? AND uid=?";
constexpr std::string_view k_stamp_opening_sql
    = "UPDATE messages SET opened=unixepoch() WHERE account=? AND folder=? AND validity=? AND uid=?";
constexpr std::string_view k_store_opened_body_sql
    = "UPDATE messages SET body=?,opened=unixepoch() WHERE account=? AND folder=? AND validity=? AND uid=?";
constexpr std::string_view k_store_body_sql
    = "UPDATE messages SET body=? WHERE account=? AND folder=? AND validity=? AND uid=?";

} // namespace

StorageResult<provider::Header> header_from_row(Statement const& row)
{
    provider::Header header;
    // Read column by column; the first unreadable one decides the failure.
    // A field may hold its value as a plain one or as a StrongType of it.
    auto read_text = [&]<typename Field>(int column, Field& into) -> StorageResult<void> {
        auto value = row.text(column);
        if (!value)
            return std::unexpected(value.error());
        into = Field{std::move(*value)};
        return {};
    };
    auto read_u32 = [&]<typename Field>(int column, Field& into) -> StorageResult<void> {
        auto value = row.u32(column);
        if (!value)
            return std::unexpected(value.error());
        into = Field{*value};
        return {};
    };
    StorageResult<void> read;
    (void)((read = read_text(0, header.account)) && (read = read_text(1, header.folder))
           && (read = read_u32(2, header.uid_validity)) && (read = read_u32(3, header.uid))
           && (read = read_text(4, header.subject)) && (read = read_text(5, header.from))
           && (read = read_text(6, header.date)) && (read = read_text(7, header.message_id))
           && (read = read_text(8, header.references)));
    if (!read)
        return std::unexpected(read.error());
    auto unread = row.flag(9);
    if (!unread)
        return std::unexpected(unread.error());
    header.unread = *unread;
    if (auto size = read_u32(10, header.size); !size)
        return std::unexpected(size.error());
    return header;
}

StorageResult<std::vector<provider::Header>> read_headers(Statement& statement)
{
    return collect_rows(statement, header_from_row);
}

std::uint32_t clamp_limit(std::uint32_t limit, std::uint32_t maximum)
{
    if (limit == 0)
        return 1;
    return limit > maximum ? maximum : limit;
}

StorageResult<std::vector<provider::Header>> list_headers(MailStore& store, provider::AccountId const& account,
                                                         provider::Uid before, std::uint32_t limit)
{
    auto page = store.query(k_page_sql, account, before, clamp_limit(limit, k_max_page_size));
    if (!page)
        return std::unexpected(page.error());
    return read_headers(*page);
}

StorageResult<std::optional<std::string>> load_body(MailStore& store, provider::Header const& header)
{
    auto read = store.query(k_read_body_sql, header.account, header.folder, header.uid_validity, header.uid);
    if (!read)
        return std::unexpected(read.error());
    if (auto row = read->step_row(); !row)
        return std::unexpected(row.error());
    return read->optional_text(0);
}

StorageResult<std::optional<std::string>> open_cached_body(MailStore& store, provider::Header const& header)
{
    auto body = load_body(store, header);
    if (!body || !*body)
        return body;
    auto stamped
        = store.execute(k_stamp_opening_sql, header.account, header.folder, header.uid_validity, header.uid);
    if (!stamped)
        return std::unexpected(stamped.error());
    return body;
}

StorageResult<void> store_opened_body(MailStore& store, provider::Header const& header, std::string_view body)
{
    auto stored
        = store.execute(k_store_opened_body_sql, body, header.account, header.folder, header.uid_validity, header.uid);
    if (!stored)
        return std::unexpected(stored.error());
    return {};
}

StorageResult<void> store_body(MailStore& store, provider::Header const& header, std::string_view body)
{
    auto stored = store.execute(k_store_body_sql, body, header.account, header.folder, header.uid_validity, header.uid);
    if (!stored)
        return std::unexpected(stored.error());
    return {};
}

} // namespace tavrin::storage
