// undo_queued: takes a still-queued message of the current account back
// into the draft and answers it.

#include "core/account_step.h"
#include "core/command_support.h"
#include "storage/outbox.h"
#include "provider/record_json.h"

namespace tavrin::core {

namespace {
CommandResult undo_queued(AppState& state, Arguments const& args)
{
    auto const id = args.i64("id");
    if (!id)
        return std::unexpected(id.error());
    auto const account = copy_current_account(state);
    if (!account)
        return std::unexpected(account.error());
    auto store = state.store.lock();
    if (!store)
        return std::unexpected(storage_unavailable_from_lock(store.error()));
    auto const restored = storage::restore_queued_to_draft(**store, account->id, *id);
    if (!restored)
        return std::unexpected(storage_unavailable_from_error(restored.error()));
    return provider::outgoing_to_json(*restored);
}
} // namespace

CommandEntry undo_queued_command()
{
    return {"undo_queued", &run_sync_command<&undo_queued>, nullptr};
}

} // namespace tavrin::core
