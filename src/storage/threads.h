#pragma once
// Conversation links: for every stored header, one message_links row per
// message identifier its References text names and one row, marked own,
// for its own Message-ID. The conversation query walks these rows.

#include "mail/records.h"
#include "storage/storage_error.h"
#include "storage/store.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::storage {

// Bounds that keep a hostile header from costing more than a fixed amount.
inline constexpr std::size_t k_max_examined_pieces = 200;
inline constexpr std::size_t k_max_linked_references = 100;
inline constexpr std::size_t k_max_identifier_bytes = 999; // exclusive

// The identifier a piece of header text starts with: the text up to the
// first '>', which must be shorter than 999 bytes, hold an '@' and no white
// space; answered enclosed in '<' and '>'. None otherwise.
[[nodiscard]] std::optional<std::string> normalize_message_id(std::string_view piece);

// The identifiers of a header text in order, duplicates kept: the text is
// split at every '<', the part before the first one dropped, and at most
// the next 200 pieces examined.
[[nodiscard]] std::vector<std::string> extract_message_ids(std::string_view text);

// Replaces the link rows of the header's message. Uses only account,
// folder, uid_validity, uid, message_id and references. Runs inside the
// caller's transaction and opens none of its own.
[[nodiscard]] StorageResult<void> rewrite_message_links(MailStore& store, mail::Header const& header);

// The same for every header of a batch, all of one account, folder and
// validity and each of its own UID, with the same end state as one header
// at a time: a message whose stored rows are already right keeps them, the
// old rows of the others go in one statement and their new rows are added
// many to a statement. A batch that holds one UID twice has no such end
// state and is refused (Refused) before anything is written.
[[nodiscard]] StorageResult<void> rewrite_batch_links(MailStore& store, std::span<mail::Header const> headers);

} // namespace tavrin::storage
