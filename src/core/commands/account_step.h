#pragma once
// The first step of every command that acts for the current account: copy
// it out under the account mutex and release the mutex before anything else
// happens, so the store mutex is never taken while this one is held.

#include "core/app_state.h"
#include "host/command_failure.h"

#include <expected>
#include <string>

namespace tavrin::core {

// A copy of the current account, possibly none, or the storage text when
// the mutex is marked.
[[nodiscard]] std::expected<std::optional<mail::AccountConfig>, host::CommandFailure> copy_account_slot(
    AppState& state);

// A copy of the current account, or the failure text: "Connect an account
// first." when there is none, the storage text when the mutex is marked.
[[nodiscard]] std::expected<mail::AccountConfig, host::CommandFailure> copy_current_account(AppState& state);

} // namespace tavrin::core
