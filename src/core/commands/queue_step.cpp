#include "core/commands/queue_step.h"

#include "base/try.h"
#include "core/commands/account_step.h"
#include "core/commands/command_support.h"
#include "provider/smtp_submission.h"
#include "storage/outbox.h"

namespace tavrin::core {

std::expected<std::int64_t, host::CommandFailure> queue_outgoing(AppState& state, mail::Outgoing const& outgoing)
{
    auto const account = TRY(copy_current_account(state));
    if (auto const built = provider::validate_outgoing(account, outgoing); !built) {
        return std::unexpected(provider_failure(built.error()));
    }
    // Built with no lock held: nothing is stored and the draft stays when
    // the message cannot be built.
    return store_step(
        state, [&](storage::MailStore& store) { return storage::enqueue_outgoing(store, account.id, outgoing); });
}

} // namespace tavrin::core
