// pause_sync: asks running sync and prefetch work to stop at their next
// check. Neither checks nor waits for anything running.

#include "core/command_support.h"

namespace tavrin::core {

namespace {
CommandResult pause_sync(AppState& state, Arguments const&)
{
    // A plain store, never a read-modify-write: sync clears it the same way.
    state.pause->store(true);
    return std::string{k_json_null};
}
} // namespace

CommandEntry pause_sync_command()
{
    return {"pause_sync", &run_sync_command<&pause_sync>, nullptr};
}

} // namespace tavrin::core
