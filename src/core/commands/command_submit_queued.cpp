// submit_queued: delivers one queued outbox entry of the current account
// after the hold in which the page can still undo or discard it.

#include "base/try.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "core/commands/delivery.h"

namespace tavrin::core {

asio::awaitable<host::CommandResult> submit_queued_command(TaskEnv env, host::Arguments args)
{
    auto const id = CO_TRY(args.i64("id"));
    auto delivery = deliver_queued(*env.state, *env.runtime, id);
    co_return co_await std::move(delivery);
}

} // namespace tavrin::core
