#pragma once
// Start-up of the core: the setup hook the host calls once, when its event
// loop is ready and before it delivers any command call.

#include "base/app_folders.h"
#include "base/secret_string.h"
#include "host/command_call.h"
#include "host/setup_failure.h"
#include "host/state_registry.h"

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace tavrin::core {

// What start-up says while the desktop keyring keeps it waiting (its user
// may have a prompt to create or unlock it in front of them, or on a display
// nobody watches): after `after`, one line on standard error naming what it
// waits for, ending with `how_to_stop`, the host's own way to end the start.
struct KeyringWait {
    std::string how_to_stop;
    std::chrono::milliseconds after = std::chrono::seconds { 2 };
};

// That line.
[[nodiscard]] std::string keyring_wait_text(std::string_view how_to_stop);

// Finds the data folder and creates it (or puts it back to) owner-only,
// locks it against every other process (one that holds it fails the start
// before the key is touched), takes group and other access off the files in
// it, gets the database key from the credential store (creating one on a
// first start), opens "mail.db" with it, loads the saved account and
// registers AppState, which keeps the lock, in `states`. The key is wiped on
// every way out. Any failure is fatal to the start; when no Secret Service
// could be reached at all, the failure's advice says what is missing and
// where the README says how to provide it.
[[nodiscard]] std::expected<void, host::SetupFailure> setup_app(
    base::FolderResolver const& folders, host::StateRegistry& states, KeyringWait const& wait);

// setup_app with the key entry's user given and the key held in `key`, which
// is wiped when this returns. For tests: start-ups side by side each keep
// their own key entry, and the key's memory can be looked at afterwards.
[[nodiscard]] std::expected<void, host::SetupFailure> setup_app_with(base::FolderResolver const& folders,
    host::StateRegistry& states, std::string_view key_user, base::SecretString& key, KeyringWait const& wait = {});

} // namespace tavrin::core
