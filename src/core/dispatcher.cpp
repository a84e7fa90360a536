#include "core/dispatcher.h"

#include "core/commands/command_table.h"

#include <utility>

namespace tavrin::core {

bool dispatch_command(host::CommandCall& call, host::StateRegistry& states, host::Runtime& runtime)
{
    auto const* entry = find_command(command_table(), call.name());
    if (entry == nullptr) {
        return false;
    }
    host::CommandEnv const env { &states, &runtime };
    if (entry->sync != nullptr) {
        entry->sync(call, env);
        return true;
    }
    // The task owns the call from here; nobody waits for it or cancels it.
    runtime.spawn(entry->async(std::move(call), env));
    return true;
}

} // namespace tavrin::core
