// cache_usage: how many bytes of cached bodies an account holds, how many of
// them eviction may not touch, and its quota.

#include "base/try.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "storage/cache.h"

namespace tavrin::core {

host::CommandResult cache_usage_command(AppState& state, host::Arguments const& args)
{
    auto const account = TRY(args.text("account"));
    auto const usage = TRY(store_step(state,
        [&](storage::MailStore& store) { return storage::load_cache_usage(store, mail::AccountId { account }); }));
    return storage::cache_usage_to_json(usage);
}

} // namespace tavrin::core
