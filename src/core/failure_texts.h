#pragma once
// The fixed texts the mail commands answer with. The page shows them to the
// user as they are, so they live in one place and change only together with
// the page.

#include "core/desktop/credential_store.h"
#include "host/command_failure.h"
#include "host/guarded.h"
#include "provider/provider_error.h"
#include "storage/storage_error.h"

#include <exception>
#include <string>
#include <string_view>

namespace tavrin::host {
struct TaskFailed;
}

namespace tavrin::core {

// Stands for every store failure, every marked state mutex, every failed
// credential-store access and every blocking job that did not complete. The
// page learns nothing finer; the cause goes to the log.
inline constexpr std::string_view k_storage_unavailable
    = "Local storage is unavailable. Unlock your OS credential store and retry.";
inline constexpr std::string_view k_connect_account_first = "Connect an account first.";
inline constexpr std::string_view k_connect_test_account_first = "Connect a test account first.";
inline constexpr std::string_view k_message_of_another_account = "Message belongs to another account.";
inline constexpr std::string_view k_body_not_cached = "Body is not cached. Reconnect to fetch it.";
inline constexpr std::string_view k_account_mismatch = "Account mismatch.";
inline constexpr std::string_view k_sync_already_running = "A sync batch is already running.";
inline constexpr std::string_view k_sync_paused = "Sync paused.";
inline constexpr std::string_view k_sync_paused_checkpoint_kept = "Sync paused. The checkpoint was preserved.";
// The bounds of storage::search_query_fits, in the user's words.
inline constexpr std::string_view k_search_too_long
    = "Search is limited to 16 words and 256 characters. Shorten the search and try again.";

// The storage text for each kind of failure behind it, with the cause kept
// for the log. The failed lock attempt has already released the mutex
// (host::Guarded::lock).
[[nodiscard]] host::CommandFailure storage_unavailable_from_lock(host::LockFailed);
[[nodiscard]] host::CommandFailure storage_unavailable_from_error(storage::StorageError const& error);
[[nodiscard]] host::CommandFailure storage_unavailable_from_credentials(CredentialError error);
[[nodiscard]] host::CommandFailure storage_unavailable_from_task(host::TaskFailed const& failed);
[[nodiscard]] host::CommandFailure storage_unavailable_from_exception(std::exception_ptr const& exception);

// The provider's own text for its failure, with the failure's kind kept.
[[nodiscard]] host::CommandFailure provider_failure(provider::ProviderError error);

} // namespace tavrin::core
