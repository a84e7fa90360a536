// undo_queued: takes a still-queued message of the current account back
// into the draft and answers it.

#include "base/try.h"
#include "core/commands/account_step.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "core/commands/record_json.h"
#include "storage/outbox.h"

namespace tavrin::core {

host::CommandResult undo_queued_command(AppState& state, host::Arguments const& args)
{
    auto const id = TRY(args.i64("id"));
    auto const account = TRY(copy_current_account(state));
    auto const restored = TRY(store_step(
        state, [&](storage::MailStore& store) { return storage::restore_queued_to_draft(store, account.id, id); }));
    return core::outgoing_to_json(restored);
}

} // namespace tavrin::core
