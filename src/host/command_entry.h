#pragma once
// What a command module offers the dispatcher: one entry per command, with
// the function that runs it, and what every command reaches besides its
// call.

#include "host/command_call.h"
#include "host/runtime.h"
#include "host/state_registry.h"

#include <asio/awaitable.hpp>
#include <string_view>

namespace tavrin::host {

// What a command reaches besides its call. Both outlive every task: the
// host keeps them until the process ends.
struct CommandEnv {
    StateRegistry* states;
    Runtime* runtime;
};

// Runs to its end on the calling thread and answers the call.
using SyncCommand = void (*)(CommandCall& call, CommandEnv env);
// Runs as a task on the runtime; owns the call and answers it when done.
using AsyncCommand = asio::awaitable<void> (*)(CommandCall call, CommandEnv env);

struct CommandEntry {
    std::string_view name;
    SyncCommand sync = nullptr; // exactly one of the two is set
    AsyncCommand async = nullptr;
};

} // namespace tavrin::host
