// discard_queued: deletes a still-queued message of the current account.

#include "base/try.h"
#include "core/commands/account_step.h"
#include "core/commands/command_support.h"
#include "storage/outbox.h"

namespace tavrin::core {

namespace {
host::CommandResult discard_queued(AppState& state, host::Arguments const& args)
{
    auto const id = TRY(args.i64("id"));
    auto const account = TRY(copy_current_account(state));
    TRY(store_step(state, [&](storage::MailStore& store) { return storage::delete_queued(store, account.id, id); }));
    return std::string { host::k_json_null };
}
} // namespace

host::CommandEntry discard_queued_command()
{
    return { "discard_queued", &run_sync_command<&discard_queued>, nullptr };
}

} // namespace tavrin::core
