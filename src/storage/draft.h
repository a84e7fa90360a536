#pragma once
// The single draft the page saves while the user types: the drafts row with
// id 1. It belongs to no account. A missing row and a row of three empty
// texts are different answers: none, and an empty Outgoing.

#include "mail/records.h"
#include "storage/statement.h"
#include "storage/storage_error.h"
#include "storage/store.h"

#include <optional>
#include <string_view>

namespace tavrin::storage {

[[nodiscard]] StorageResult<std::optional<mail::Outgoing>> read_draft(MailStore& store);

// Stores the texts unchanged, empty ones included, over any earlier draft.
[[nodiscard]] StorageResult<void> write_draft(
    MailStore& store, std::string_view to, std::string_view subject, std::string_view body);

// Reads the columns recipient, subject, body (0..2) of the current row.
[[nodiscard]] StorageResult<mail::Outgoing> outgoing_from_row(Statement const& row);

} // namespace tavrin::storage
