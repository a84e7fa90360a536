#pragma once
// Putting a message into the outbox for the current account: the steps of
// queue_message, shared with send so both check and store a message the
// same way.

#include "core/app_state.h"
#include "host/command_failure.h"
#include "mail/records.h"

#include <cstdint>
#include <expected>
#include <string>

namespace tavrin::core {

// Copies the current account, checks that the message can be built for it
// (no lock held), then adds it as "queued" with a new Message-ID and clears
// the draft in one store transaction. The new entry's id, or the failure
// text; nothing is stored on failure and the draft stays.
[[nodiscard]] std::expected<std::int64_t, host::CommandFailure> queue_outgoing(
    AppState& state, mail::Outgoing const& outgoing);

} // namespace tavrin::core
