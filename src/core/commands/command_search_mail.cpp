// search_mail: full-text search over an account's stored subjects, senders
// and cached bodies. The query goes to the store as typed; the store turns
// every term into quoted text, so nothing typed acts as search syntax. A
// query past the store's bounds is refused here, before the store mutex is
// taken, with a text that says what the bounds are.

#include "base/try.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "core/commands/record_json.h"
#include "storage/search_terms.h"
#include "storage/sync_store.h"

namespace tavrin::core {

namespace {
constexpr std::uint32_t k_search_page_size = 100;
static_assert(storage::k_max_search_terms == 16 && storage::k_max_search_characters == 256,
    "k_search_too_long names the bounds in words");
} // namespace

host::CommandResult search_mail_command(AppState& state, host::Arguments const& args)
{
    auto const account = TRY(args.text("account"));
    auto const query = TRY(args.text("query"));
    if (!storage::search_query_fits(query)) {
        return std::unexpected(std::string { k_search_too_long });
    }
    auto const found = TRY(store_step(state, [&](storage::MailStore& store) {
        return storage::search_headers(store, mail::AccountId { account }, query, k_search_page_size);
    }));
    return core::header_list_to_json(found);
}

} // namespace tavrin::core
