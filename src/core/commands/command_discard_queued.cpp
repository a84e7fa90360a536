// discard_queued: deletes a still-queued message of the current account.

#include "base/try.h"
#include "core/commands/account_step.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "storage/outbox.h"

namespace tavrin::core {

// Reads the id before copying the current account, so a malformed argument fails before the
// account slot is read. The store's delete is then given both the account's id and the entry id.
host::CommandResult discard_queued_command(AppState& state, host::Arguments const& args)
{
    auto const id = TRY(args.i64("id"));
    auto const account = TRY(copy_current_account(state));
    TRY(store_step(state, [&](storage::MailStore& store) { return storage::delete_queued(store, account.id, id); }));
    // Answers JSON null once the store step has succeeded.
    return std::string { host::k_json_null };
}

} // namespace tavrin::core
