// save_draft: replaces the single draft. Needs no account; the texts go to
// the store unchanged.

#include "base/try.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "core/commands/record_json.h"
#include "storage/draft.h"

namespace tavrin::core {

host::CommandResult save_draft_command(AppState& state, host::Arguments const& args)
{
    auto const outgoing = TRY(args.decode("outgoing", outgoing_from_json));
    TRY(store_step(state, [&](storage::MailStore& store) {
        return storage::write_draft(store, outgoing.to, outgoing.subject, outgoing.body);
    }));
    return std::string { host::k_json_null };
}

} // namespace tavrin::core
