// send: queues a message exactly as queue_message does and delivers the new
// entry in the same call. The queue step's failures come first, with no hold.

#include "core/command_support.h"
#include "core/record_json.h"
#include "core/delivery.h"
#include "core/queue_step.h"

namespace tavrin::core {

namespace {
asio::awaitable<host::CommandResult> send(TaskEnv env, host::Arguments args)
{
    auto const outgoing = args.decode("outgoing", outgoing_from_json);
    if (!outgoing)
        co_return std::unexpected(outgoing.error());
    auto const id = queue_outgoing(*env.state, *outgoing);
    if (!id)
        co_return std::unexpected(id.error());
    auto delivery = deliver_queued(*env.state, *env.runtime, *id);
    co_return co_await std::move(delivery);
}
} // namespace

host::CommandEntry send_command()
{
    return {"send", nullptr, &run_async_command<&send>};
}

} // namespace tavrin::core
