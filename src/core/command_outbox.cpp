// outbox: one page of the current account's outbox entries, newest first,
// with ids below `before`.

#include "core/account_step.h"
#include "core/command_support.h"
#include "storage/outbox.h"
#include "provider/json_write.h"

namespace tavrin::core {

namespace {
// The most entries one call asks list_outbox for.
constexpr std::uint32_t k_outbox_page_size = 50;

// Appends one entry to out as a JSON object with the keys id, recipient, subject and state.
void append_entry(std::string& out, storage::OutboxEntry const& entry)
{
    provider::JsonObjectWriter{out}
        .signed_number("id", entry.id)
        .text("recipient", entry.recipient)
        .text("subject", entry.subject)
        .text("state", entry.state)
        .close();
}

CommandResult outbox(AppState& state, Arguments const& args)
{
    auto const before = args.i64("before");
    if (!before)
        return std::unexpected(before.error());
    auto const account = copy_current_account(state);
    if (!account)
        return std::unexpected(account.error());
    // The store is locked directly rather than through store_step, and the lock stays held until
    // return, while the JSON is built as well.
    auto store = state.store.lock();
    if (!store)
        return std::unexpected(storage_unavailable_from_lock(store.error()));
    auto const entries = storage::list_outbox(**store, account->id, *before, k_outbox_page_size);
    if (!entries)
        return std::unexpected(storage_unavailable_from_error(entries.error()));
    std::string out = "[";
    // out holds only "[" until the first entry is written, so a size above one means a comma must
    // come first. Two entries give [{..},{..}]; none gives [].
    for (auto const& entry : *entries) {
        if (out.size() > 1)
            out.push_back(',');
        append_entry(out, entry);
    }
    out.push_back(']');
    return out;
}
} // namespace

CommandEntry outbox_command()
{
    return {"outbox", &run_sync_command<&outbox>, nullptr};
}

} // namespace tavrin::core
