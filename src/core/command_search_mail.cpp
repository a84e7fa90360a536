// search_mail: full-text search over an account's stored subjects, senders
// and cached bodies. The query goes to the store as typed; the store turns
// every term into quoted text, so nothing typed acts as search syntax.

#include "core/command_support.h"
#include "core/record_json.h"
#include "storage/sync_store.h"

namespace tavrin::core {

namespace {
constexpr std::uint32_t k_search_page_size = 100;

host::CommandResult search_mail(AppState& state, host::Arguments const& args)
{
    auto const account = args.text("account");
    if (!account)
        return std::unexpected(account.error());
    auto const query = args.text("query");
    if (!query)
        return std::unexpected(query.error());
    auto const found = store_step(state, [&](storage::MailStore& store) {
        return storage::search_headers(store, *account, *query, k_search_page_size);
    });
    if (!found)
        return std::unexpected(found.error());
    return core::header_list_to_json(*found);
}
} // namespace

host::CommandEntry search_mail_command()
{
    return {"search_mail", &run_sync_command<&search_mail>, nullptr};
}

} // namespace tavrin::core
