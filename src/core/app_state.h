#pragma once
// The state every mail command shares, registered once by setup_app and
// kept until the process ends.
//
// Rules: a command holds at most one of `store` and `account` at a time, and
// only around one synchronous step; never while it waits for a blocking job,
// the credential store or a timer. Blocking workers never see AppState: they
// get copies of what they need and their own handle of `pause`. The one
// exception is sync's tidy of the store's log, a store step under the mutex
// that runs on the blocking pool beside the worker.

#include "core/desktop/folder_lock.h"
#include "host/guarded.h"
#include "mail/records.h"
#include "provider/imap_session.h"
#include "storage/store.h"

#include <atomic>
#include <memory>
#include <optional>

namespace tavrin::core {

struct AppState {
    AppState(storage::MailStore opened, std::optional<mail::AccountConfig> current, FolderLock lock = {})
        : folder_lock(std::move(lock))
        , store(std::move(opened))
        , account(std::move(current))
    {
    }

    // The data folder's lock, held while the store is open: declared first
    // so it is let go only after the store has closed.
    FolderLock folder_lock;

    // A request to stop sync and prefetch work at their next check. Only
    // ever stored as a whole value: pause_sync stores true, sync false.
    std::shared_ptr<std::atomic<bool>> pause = std::make_shared<std::atomic<bool>>(false);
    // The one database connection of the process.
    host::Guarded<storage::MailStore> store;
    // The current account; written only by connect.
    host::Guarded<std::optional<mail::AccountConfig>> account;
    // True while a sync batch runs; claimed with host::FlagClaim.
    std::atomic<bool> syncing { false };
    // How long each mail-server operation may take. Set before the first
    // command and only read afterwards; tests shorten it.
    provider::ImapTimeLimits imap_limits;
};

} // namespace tavrin::core
