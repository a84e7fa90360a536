#pragma once
// Reading stored messages: pages of headers newest first, and the cached
// plain-text body of one message. Lists show only messages of their
// folder's current UIDVALIDITY (they join the folder's cursor); operations
// on one message address it by its full key and do not.

#include "mail/records.h"
#include "storage/header_columns.h"
#include "storage/statement.h"
#include "storage/storage_error.h"
#include "storage/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::storage {

inline constexpr std::uint32_t k_max_page_size = 100;
// The exclusive UID bound that gives the newest page.
inline constexpr mail::Uid k_newest_page { 4294967295 };

// Every message query selects exactly the columns of k_header_columns, in
// that order; this turns one row into a Header.
[[nodiscard]] StorageResult<mail::Header> header_from_row(Statement const& row);

// Steps the statement to its end, reading every row with header_from_row;
// the first unreadable row fails the whole read.
[[nodiscard]] StorageResult<std::vector<mail::Header>> read_headers(Statement& statement);

// 0 becomes 1 and anything above the maximum becomes the maximum.
[[nodiscard]] std::uint32_t clamp_limit(std::uint32_t limit, std::uint32_t maximum);

// Headers of every folder of the account with a UID below `before`, highest
// UID first, at most `limit` (clamped to 1..100).
[[nodiscard]] StorageResult<std::vector<mail::Header>> list_headers(
    MailStore& store, mail::AccountId const& account, mail::Uid before, std::uint32_t limit);

// The cached body; none when the message has no body, NoRow when no message
// has that key.
[[nodiscard]] StorageResult<std::optional<std::string>> load_body(MailStore& store, mail::Header const& header);

// As load_body, and stamps the opening time when a body is returned.
[[nodiscard]] StorageResult<std::optional<std::string>> open_cached_body(MailStore& store, mail::Header const& header);

// Stores a body the user opened (stamping the opening time), or one that was
// prefetched (leaving it alone). A key that matches no message stores
// nothing and still succeeds.
[[nodiscard]] StorageResult<void> store_opened_body(
    MailStore& store, mail::Header const& header, std::string_view body);
[[nodiscard]] StorageResult<void> store_body(MailStore& store, mail::Header const& header, std::string_view body);

} // namespace tavrin::storage
