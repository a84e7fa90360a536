#include "storage/draft.h"

#include <utility>

namespace tavrin::storage {

namespace {

constexpr std::string_view k_read = "SELECT recipient,subject,body FROM drafts WHERE id=1";
constexpr std::string_view k_write = "INSERT INTO drafts VALUES(1,?,?,?) ON CONFLICT(id) DO UPDATE SET "
                                     "recipient=excluded.recipient,subject=excluded.subject,body=excluded.body";

} // namespace

StorageResult<provider::Outgoing> outgoing_from_row(Statement const& row)
{
    auto to = row.text(0);
    if (!to)
        return std::unexpected(to.error());
    auto subject = row.text(1);
    if (!subject)
        return std::unexpected(subject.error());
    auto body = row.text(2);
    if (!body)
        return std::unexpected(body.error());
    return provider::Outgoing{std::move(*to), std::move(*subject), std::move(*body)};
}

StorageResult<std::optional<provider::Outgoing>> read_draft(MailStore& store)
{
    return store.query_optional(k_read, outgoing_from_row);
}

StorageResult<void> write_draft(MailStore& store, std::string_view to, std::string_view subject, std::string_view body)
{
    if (auto written = store.execute(k_write, to, subject, body); !written)
        return std::unexpected(written.error());
    return {};
}

} // namespace tavrin::storage
