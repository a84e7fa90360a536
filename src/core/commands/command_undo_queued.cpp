// undo_queued: takes a still-queued message of the current account back
// into the draft and answers it.

#include "base/try.h"
#include "core/commands/account_step.h"
#include "core/commands/command_support.h"
#include "core/commands/record_json.h"
#include "storage/outbox.h"

namespace tavrin::core {

namespace {
host::CommandResult undo_queued(AppState& state, host::Arguments const& args)
{
    auto const id = TRY(args.i64("id"));
    auto const account = TRY(copy_current_account(state));
    auto const restored = TRY(store_step(
        state, [&](storage::MailStore& store) { return storage::restore_queued_to_draft(store, account.id, id); }));
    return core::outgoing_to_json(restored);
}
} // namespace

host::CommandEntry undo_queued_command()
{
    return { "undo_queued", &run_sync_command<&undo_queued>, nullptr };
}

} // namespace tavrin::core
