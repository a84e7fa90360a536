// outbox: one page of the current account's outbox entries, newest first,
// with ids below `before`.

#include "base/enum_names.h"
#include "base/json_write.h"
#include "base/try.h"
#include "core/commands/account_step.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "storage/outbox.h"

namespace tavrin::core {

namespace {
// Passed to list_outbox as the page size, so at most 50 entries come back per call.
constexpr std::uint32_t k_outbox_page_size = 50;
} // namespace

host::CommandResult outbox_command(AppState& state, host::Arguments const& args)
{
    // A signed 64-bit entry id; the store returns entries whose ids are below it.
    auto const before = TRY(args.i64("before"));
    auto const account = TRY(copy_current_account(state));
    auto const entries = TRY(store_step(state, [&](storage::MailStore& store) {
        return storage::list_outbox(store, account.id, before, k_outbox_page_size);
    }));
    std::string out = "[";
    for (auto const& entry : entries) {
        // Anything after the opening bracket means an entry is already written, so the comma goes
        // before every entry but the first. An empty page stays "[]".
        if (out.size() > 1) {
            out.push_back(',');
        }
        // The state is written as the enum's name from base::enum_name, not as its number.
        base::JsonObjectWriter { out }
            .signed_number("id", entry.id)
            .text("recipient", entry.recipient)
            .text("subject", entry.subject)
            .text("state", base::enum_name(entry.state))
            .close();
    }
    out.push_back(']');
    return out;
}

} // namespace tavrin::core
