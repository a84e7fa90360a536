#pragma once
// The command handler the host installs: routes one command call by name.

#include "host/command_call.h"
#include "host/runtime.h"
#include "host/state_registry.h"

namespace tavrin::core {

// Handles `call` when its name is a command: a synchronous command is run
// and answered before this returns; an asynchronous one is moved into a task
// on `runtime`, which answers it later. Returns true then. For any other
// name it returns false and leaves `call` untouched; the host then rejects
// it with "Command <name> not found".
//
// Call from one thread (the host's main thread), one call at a time.
[[nodiscard]] bool dispatch_command(host::CommandCall& call, host::StateRegistry& states, host::Runtime& runtime);

} // namespace tavrin::core
