// load_draft: the single draft as [to, subject, body], or null.

#include "base/try.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "core/commands/json_text.h"
#include "storage/draft.h"

namespace tavrin::core {

host::CommandResult load_draft_command(AppState& state, host::Arguments const&)
{
    auto const draft = TRY(store_step(state, [](storage::MailStore& store) { return storage::read_draft(store); }));
    if (!draft) {
        return std::string { host::k_json_null };
    }
    auto const& [to, subject, body] = *draft;
    return json_string_array({ to, subject, body });
}

} // namespace tavrin::core
