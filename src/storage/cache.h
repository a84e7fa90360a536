#pragma once
// The body cache of one account: its policy, how much it holds, eviction
// back under the quota (sparing pinned bodies and bodies opened in the last
// 30 days), and which messages the prefetcher should fetch next.

#include "mail/records.h"
#include "storage/cache_policy.h"
#include "storage/storage_error.h"
#include "storage/store.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrin::storage {

// A body opened within this many seconds is protected from eviction.
inline constexpr std::int64_t k_protected_seconds = 2592000;
inline constexpr std::uint32_t k_eviction_pass = 200;
inline constexpr std::uint32_t k_max_prefetch_candidates = 10;
inline constexpr std::uint32_t k_max_prefetch_size = 5242880;

// The stored policy, or the default when none is stored.
[[nodiscard]] StorageResult<CachePolicy> load_cache_policy(MailStore& store, mail::AccountId const& account);

// Refused (nothing stored) when days or quota are out of range.
[[nodiscard]] StorageResult<void> save_cache_policy(
    MailStore& store, mail::AccountId const& account, CachePolicy const& policy);

[[nodiscard]] StorageResult<CacheUsage> load_cache_usage(MailStore& store, mail::AccountId const& account);

// Drops unprotected bodies, oldest first, until the account's cached bodies
// fit the quota or only protected ones remain; all in one transaction.
// Answers how many bodies were dropped.
[[nodiscard]] StorageResult<std::uint64_t> enforce_cache_quota(MailStore& store, mail::AccountId const& account);

// Messages whose bodies the policy wants cached next, newest first, at most
// `limit` (clamped to 1..10).
[[nodiscard]] StorageResult<std::vector<mail::Header>> select_prefetch_candidates(
    MailStore& store, mail::AccountId const& account, std::uint32_t limit);

// The lowest arrival time a prefetch candidate may have, given the process
// clock in Unix seconds: 0 for FullOffline, now minus the Smart window (not
// below 0) otherwise. Refused for a clock before 1970.
[[nodiscard]] StorageResult<std::int64_t> prefetch_lower_bound(CachePolicy const& policy, std::int64_t now);

} // namespace tavrin::storage
