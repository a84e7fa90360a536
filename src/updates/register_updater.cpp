/*
 * Registers the updater component first and then UpdateState; && skips UpdateState when the
 * component's registration fails.
 */
#include "updates/register_updater.h"

#include "updates/update_state.h"

namespace tavrin::updates {

bool register_updater(host::StateRegistry& states, UpdaterSettings settings)
{
    return states.manage(std::make_shared<UpdaterComponent>(std::move(settings)))
        && states.manage(std::make_shared<UpdateState>());
}

} // namespace tavrin::updates
