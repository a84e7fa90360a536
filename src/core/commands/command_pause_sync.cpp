// pause_sync: asks running sync and prefetch work to stop at their next
// check. Neither checks nor waits for anything running.

#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"

namespace tavrin::core {

host::CommandResult pause_sync_command(AppState& state, host::Arguments const&)
{
    // A plain store, never a read-modify-write: sync clears it the same way.
    state.pause->store(true);
    return std::string { host::k_json_null };
}

} // namespace tavrin::core
