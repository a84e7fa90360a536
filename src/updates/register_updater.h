#pragma once
// Start-up's step for the updater: the updater component with its settings
// and an UpdateState in its initial state go into the state registry before
// the first command can arrive.

#include "host/state_registry.h"
#include "updates/updater.h"

namespace tavrin::updates {

// False, and nothing more is registered, when either record is there
// already; start-up treats that as fatal.
[[nodiscard]] bool register_updater(host::StateRegistry& states, UpdaterSettings settings);

} // namespace tavrin::updates
