// current_account: the current account, or null, so the page can restore
// its settings form and views at start.

#include "base/try.h"
#include "core/commands/account_step.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "core/commands/record_json.h"

namespace tavrin::core {

host::CommandResult current_account_command(AppState& state, host::Arguments const&)
{
    auto const copy = TRY(copy_account_slot(state));
    if (!copy) {
        return std::string { host::k_json_null };
    }
    return core::account_to_json(*copy);
}

} // namespace tavrin::core
