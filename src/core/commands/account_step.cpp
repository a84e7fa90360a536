/*
 * Copies the current account out of its mutex and releases it on return: copy_account_slot answers
 * the slot as it is, an empty one included, and copy_current_account turns an empty slot into the
 * connect-first text.
 */
#include "core/commands/account_step.h"

#include "base/try.h"
#include "core/failure_texts.h"

namespace tavrin::core {

std::expected<std::optional<mail::AccountConfig>, host::CommandFailure> copy_account_slot(AppState& state)
{
    auto const account = state.account.lock();
    if (!account) {
        return std::unexpected(storage_unavailable_from_lock(account.error()));
    }
    return **account;
}

std::expected<mail::AccountConfig, host::CommandFailure> copy_current_account(AppState& state)
{
    auto copy = TRY(copy_account_slot(state));
    if (!copy) {
        return std::unexpected(std::string { k_connect_account_first });
    }
    return std::move(*copy);
}

} // namespace tavrin::core
