// send: queues a message exactly as queue_message does and delivers the new
// entry in the same call. The queue step's failures come first, with no hold.

#include "base/try.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "core/commands/delivery.h"
#include "core/commands/queue_step.h"
#include "core/commands/record_json.h"

namespace tavrin::core {

asio::awaitable<host::CommandResult> send_command(TaskEnv env, host::Arguments args)
{
    auto const outgoing = CO_TRY(args.decode("outgoing", outgoing_from_json));
    auto const id = CO_TRY(queue_outgoing(*env.state, outgoing));
    auto delivery = deliver_queued(*env.state, *env.runtime, id);
    co_return co_await std::move(delivery);
}

} // namespace tavrin::core
