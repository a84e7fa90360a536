// headers: one page of stored headers of an account, newest first, with
// UIDs below `before`. The account is passed through unchecked: any id with
// stored messages gets its page, any other an empty one.

#include "base/try.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "core/commands/record_json.h"
#include "storage/messages.h"

namespace tavrin::core {

namespace {
constexpr std::uint32_t k_header_page_size = 50;
} // namespace

host::CommandResult headers_command(AppState& state, host::Arguments const& args)
{
    auto const account = TRY(args.text("account"));
    auto const before = TRY(args.u32("before"));
    auto const page = TRY(store_step(state, [&](storage::MailStore& store) {
        return storage::list_headers(store, mail::AccountId { account }, mail::Uid { before }, k_header_page_size);
    }));
    return core::header_list_to_json(page);
}

} // namespace tavrin::core
