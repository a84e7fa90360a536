// current_account: the current account, or null, so the page can restore
// its settings form and views at start.

#include "base/try.h"
#include "core/account_step.h"
#include "core/command_support.h"
#include "provider/record_json.h"

namespace tavrin::core {

namespace {
CommandResult current_account(AppState& state, Arguments const&)
{
    auto const copy = TRY(copy_account_slot(state));
    if (!copy)
        return std::string{k_json_null};
    return provider::account_to_json(*copy);
}
} // namespace

CommandEntry current_account_command()
{
    return {"current_account", &run_sync_command<&current_account>, nullptr};
}

} // namespace tavrin::core
