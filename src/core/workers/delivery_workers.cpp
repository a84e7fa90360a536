/*
 * Runs the blocking steps of a delivery: a fixed hold of k_submit_hold (10 seconds), a password
 * read whose failure becomes the storage text, and the submission.
 */
#include "core/workers/delivery_workers.h"

#include "core/desktop/credential_store.h"
#include "core/failure_texts.h"
#include "provider/smtp_submission.h"

#include <thread>

namespace tavrin::core {

void hold_before_submit()
{
    std::this_thread::sleep_for(k_submit_hold);
}

std::expected<base::SecretString, host::CommandFailure> password_worker(std::string account_id)
{
    auto password = load_account_password(account_id);
    if (!password) {
        return std::unexpected(storage_unavailable_from_credentials(password.error()));
    }
    return std::move(*password);
}

provider::ProviderResult<void> submit_worker(
    mail::AccountConfig account, base::SecretString password, mail::Outgoing outgoing, std::string message_id)
{
    auto outcome = provider::submit_message(account, password, outgoing, message_id);
    // The password is wiped once the submission has returned, whether it succeeded or failed; the
    // outcome is handed back unchanged.
    password.wipe();
    return outcome;
}

} // namespace tavrin::core
