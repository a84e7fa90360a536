// undo_queued: takes a still-queued message of the current account back
// into the draft and answers it.

#include "core/account_step.h"
#include "core/command_support.h"
#include "core/record_json.h"
#include "storage/outbox.h"

namespace tavrin::core {

namespace {
host::CommandResult undo_queued(AppState& state, host::Arguments const& args)
{
    auto const id = args.i64("id");
    if (!id)
        return std::unexpected(id.error());
    auto const account = copy_current_account(state);
    if (!account)
        return std::unexpected(account.error());
    auto const restored = store_step(
        state, [&](storage::MailStore& store) { return storage::restore_queued_to_draft(store, account->id, *id); });
    if (!restored)
        return std::unexpected(restored.error());
    return core::outgoing_to_json(*restored);
}
} // namespace

host::CommandEntry undo_queued_command()
{
    return {"undo_queued", &run_sync_command<&undo_queued>, nullptr};
}

} // namespace tavrin::core
