// discard_queued: deletes a still-queued message of the current account.

#include "core/account_step.h"
#include "core/command_support.h"
#include "storage/outbox.h"

namespace tavrin::core {

namespace {
// The id is decoded first. The account is then copied out and its mutex released before store_step
// takes the store mutex, so the two mutexes are never held together.
host::CommandResult discard_queued(AppState& state, host::Arguments const& args)
{
    auto const id = args.i64("id");
    if (!id)
        return std::unexpected(id.error());
    auto const account = copy_current_account(state);
    if (!account)
        return std::unexpected(account.error());
    auto const deleted =
        store_step(state, [&](storage::MailStore& store) { return storage::delete_queued(store, account->id, *id); });
    if (!deleted)
        return std::unexpected(deleted.error());
    // Success answers null, and each step's failure goes back unchanged.
    return std::string{host::k_json_null};
}
} // namespace

host::CommandEntry discard_queued_command()
{
    return {"discard_queued", &run_sync_command<&discard_queued>, nullptr};
}

} // namespace tavrin::core
