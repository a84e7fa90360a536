/*
 * Copies the current account out under its lock, so callers can use it after the lock is gone.
 */
#include "core/account_step.h"

#include "core/failure_texts.h"

namespace tavrin::core {

std::expected<provider::AccountConfig, std::string> copy_current_account(AppState& state)
{
    std::optional<provider::AccountConfig> copy;
    {
        auto const account = state.account.lock();
        if (!account)
            return std::unexpected(storage_unavailable_from_lock(account.error()));
        copy = **account;
    }
    if (!copy)
        return std::unexpected(std::string{k_connect_account_first});
    return std::move(*copy);
}

} // namespace tavrin::core
