// search_mail: full-text search over an account's stored subjects, senders
// and cached bodies. The query goes to the store as typed; the store turns
// every term into quoted text, so nothing typed acts as search syntax.

#include "base/try.h"
#include "core/command_support.h"
#include "core/record_json.h"
#include "storage/sync_store.h"

namespace tavrin::core {

namespace {
constexpr std::uint32_t k_search_page_size = 100;

host::CommandResult search_mail(AppState& state, host::Arguments const& args)
{
    auto const account = TRY(args.text("account"));
    auto const query = TRY(args.text("query"));
    auto const found = TRY(store_step(state, [&](storage::MailStore& store) {
        return storage::search_headers(store, provider::AccountId { account }, query, k_search_page_size);
    }));
    return core::header_list_to_json(found);
}
} // namespace

host::CommandEntry search_mail_command()
{
    return { "search_mail", &run_sync_command<&search_mail>, nullptr };
}

} // namespace tavrin::core
