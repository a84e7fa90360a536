// sync_progress: the stored INBOX status of any account id the page names;
// it is not compared with the current account.

#include "base/try.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "core/commands/sync_report.h"
#include "core/workers/mail_workers.h"
#include "storage/sync_store.h"

namespace tavrin::core {

host::CommandResult sync_progress_command(AppState& state, host::Arguments const& args)
{
    auto const account = TRY(args.text("account"));
    auto const progress = TRY(store_step(state, [&](storage::MailStore& store) {
        return storage::load_sync_progress(store, mail::AccountId { account }, sync_folder());
    }));
    return sync_progress_to_json(progress);
}

} // namespace tavrin::core
