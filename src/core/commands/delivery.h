#pragma once
// Delivery of an outbox entry: a fixed hold in which the page can still undo
// or discard the entry, then one submission of exactly the stored message
// with the Message-ID it got when it was queued.
//
// The entry is read and moved from "queued" to "submitting" under one hold
// of the store mutex, so undo, discard and a second delivery of the same id
// lose from then on: a message is submitted at most once per entry. No lock
// is held during the hold, the password read or the submission, and the
// pause flag plays no part.

#include "core/app_state.h"
#include "host/command_failure.h"
#include "host/runtime.h"

#include <asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <string>

namespace tavrin::core {

// "null" once the entry is sent, or the failure text.
[[nodiscard]] asio::awaitable<std::expected<std::string, host::CommandFailure>> deliver_queued(
    AppState& state, host::Runtime& runtime, std::int64_t id);

} // namespace tavrin::core
