// queue_message: checks that the message can be built for the current
// account, then puts it into the outbox as "queued" and clears the draft in
// one store transaction. The delivery submits it later.

#include "base/try.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "core/commands/queue_step.h"
#include "core/commands/record_json.h"
#include "storage/outbox.h"

namespace tavrin::core {

host::CommandResult queue_message_command(AppState& state, host::Arguments const& args)
{
    auto const outgoing = TRY(args.decode("outgoing", outgoing_from_json));
    auto const id = TRY(queue_outgoing(state, outgoing));
    return std::to_string(id);
}

} // namespace tavrin::core
