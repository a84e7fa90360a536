#pragma once
// The fixed texts the mail commands answer with. The page shows them to the
// user as they are, so they live in one place and change only together with
// the page.

#include "host/guarded.h"
#include "storage/storage_error.h"

#include <string>
#include <string_view>

namespace tavrin::core {

// Stands for every store failure, every marked state mutex, every failed
// credential-store access and every blocking job that did not complete. The
// underlying error is dropped: the page learns nothing finer.
inline constexpr std::string_view k_storage_unavailable =
    "Local storage is unavailable. Unlock your OS credential store and retry.";
inline constexpr std::string_view k_connect_account_first = "Connect an account first.";
inline constexpr std::string_view k_connect_test_account_first = "Connect a test account first.";
inline constexpr std::string_view k_message_of_another_account = "Message belongs to another account.";
inline constexpr std::string_view k_body_not_cached = "Body is not cached. Reconnect to fetch it.";
inline constexpr std::string_view k_account_mismatch = "Account mismatch.";
inline constexpr std::string_view k_sync_already_running = "A sync batch is already running.";
inline constexpr std::string_view k_sync_paused = "Sync paused.";
inline constexpr std::string_view k_sync_paused_checkpoint_kept = "Sync paused. The checkpoint was preserved.";

// The failed lock attempt has already released the mutex (host::Guarded::lock).
[[nodiscard]] inline std::string storage_unavailable_from_lock(host::LockFailed)
{
    return std::string{k_storage_unavailable};
}
[[nodiscard]] inline std::string storage_unavailable_from_error(storage::StorageError const&)
{
    return std::string{k_storage_unavailable};
}

} // namespace tavrin::core
