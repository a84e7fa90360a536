/*
 * Reads and overwrites the one draft row through fixed-id SQL. outgoing_from_row maps its three
 * columns to an Outgoing.
 */
#include "storage/draft.h"

#include "base/try.h"

#include <utility>

namespace tavrin::storage {

namespace {

constexpr std::string_view k_read = "SELECT recipient,subject,body FROM drafts WHERE id=1";
// The upsert keeps the id at 1, so a later write replaces the earlier draft instead of adding a
// row.
constexpr std::string_view k_write = "INSERT INTO drafts VALUES(1,?,?,?) ON CONFLICT(id) DO UPDATE SET "
                                     "recipient=excluded.recipient,subject=excluded.subject,body=excluded.body";

} // namespace

StorageResult<mail::Outgoing> outgoing_from_row(Statement const& row)
{
    auto to = TRY(row.text(0));
    auto subject = TRY(row.text(1));
    auto body = TRY(row.text(2));
    return mail::Outgoing { std::move(to), std::move(subject), std::move(body) };
}

StorageResult<std::optional<mail::Outgoing>> read_draft(MailStore& store)
{
    // query_optional answers none when the row is missing.
    return store.query_optional(k_read, outgoing_from_row);
}

StorageResult<void> write_draft(MailStore& store, std::string_view to, std::string_view subject, std::string_view body)
{
    TRY(store.execute(k_write, to, subject, body));
    return {};
}

} // namespace tavrin::storage
