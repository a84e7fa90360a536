#pragma once
// The blocking steps of a delivery (core/delivery.h), each run on the
// blocking pool and awaited with no lock held: the hold in which the page can
// still undo or discard the entry, the password read, the submission.

#include "base/secret_string.h"
#include "host/command_failure.h"
#include "mail/records.h"
#include "provider/provider_error.h"

#include <chrono>
#include <expected>
#include <string>

namespace tavrin::core {

inline constexpr std::chrono::seconds k_submit_hold { 10 };

void hold_before_submit();
[[nodiscard]] std::expected<base::SecretString, host::CommandFailure> password_worker(std::string account_id);
// Submits, then drops the account copy and wipes the password.
[[nodiscard]] provider::ProviderResult<void> submit_worker(
    mail::AccountConfig account, base::SecretString password, mail::Outgoing outgoing, std::string message_id);

} // namespace tavrin::core
