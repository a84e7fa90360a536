// load_draft: the single draft as [to, subject, body], or null.

#include "core/command_support.h"
#include "storage/draft.h"
#include "core/json_text.h"

namespace tavrin::core {

namespace {
// The store mutex is held only inside the inner block, so the JSON is built after it is released.
// A marked lock and a failed read both become the storage text.
CommandResult load_draft(AppState& state, Arguments const&)
{
    std::optional<provider::Outgoing> draft;
    {
        auto store = state.store.lock();
        if (!store)
            return std::unexpected(storage_unavailable_from_lock(store.error()));
        auto read = storage::read_draft(**store);
        if (!read)
            return std::unexpected(storage_unavailable_from_error(read.error()));
        draft = std::move(*read);
    }
    // With no stored draft the answer is null.
    if (!draft)
        return std::string{k_json_null};
    return json_string_array({draft->to, draft->subject, draft->body});
}
} // namespace

CommandEntry load_draft_command()
{
    return {"load_draft", &run_sync_command<&load_draft>, nullptr};
}

} // namespace tavrin::core
