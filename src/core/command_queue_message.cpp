// queue_message: checks that the message can be built for the current
// account, then puts it into the outbox as "queued" and clears the draft in
// one store transaction. The delivery submits it later.

#include "core/account_step.h"
#include "core/command_support.h"
#include "provider/provider_error.h"
#include "provider/smtp_submission.h"
#include "storage/outbox.h"

namespace tavrin::core {

namespace {
CommandResult queue_message(AppState& state, Arguments const& args)
{
    auto const outgoing = args.outgoing("outgoing");
    if (!outgoing)
        return std::unexpected(outgoing.error());
    auto const account = copy_current_account(state);
    if (!account)
        return std::unexpected(account.error());
    // Built with no lock held: nothing is stored and the draft stays when
    // the message cannot be built.
    if (auto const built = provider::validate_outgoing(*account, *outgoing); !built)
        return std::unexpected(std::string{provider::provider_error_text(built.error())});
    auto const id = store_step(
        state, [&](storage::MailStore& store) { return storage::enqueue_outgoing(store, account->id, *outgoing); });
    if (!id)
        return std::unexpected(id.error());
    return std::to_string(*id);
}
} // namespace

CommandEntry queue_message_command()
{
    return {"queue_message", &run_sync_command<&queue_message>, nullptr};
}

} // namespace tavrin::core
