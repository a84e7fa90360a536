// queue_message: checks that the message can be built for the current
// account, then puts it into the outbox as "queued" and clears the draft in
// one store transaction. The delivery submits it later.

#include "core/command_support.h"
#include "core/record_json.h"
#include "core/queue_step.h"
#include "storage/outbox.h"

namespace tavrin::core {

namespace {
host::CommandResult queue_message(AppState& state, host::Arguments const& args)
{
    auto const outgoing = args.decode("outgoing", outgoing_from_json);
    if (!outgoing)
        return std::unexpected(outgoing.error());
    auto const id = queue_outgoing(state, *outgoing);
    if (!id)
        return std::unexpected(id.error());
    return std::to_string(*id);
}
} // namespace

host::CommandEntry queue_message_command()
{
    return {"queue_message", &run_sync_command<&queue_message>, nullptr};
}

} // namespace tavrin::core
