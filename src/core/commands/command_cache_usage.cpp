// cache_usage: how many bytes of cached bodies an account holds, how many of
// them eviction may not touch, and its quota.

#include "base/try.h"
#include "core/commands/command_support.h"
#include "storage/cache.h"

namespace tavrin::core {

namespace {
host::CommandResult cache_usage(AppState& state, host::Arguments const& args)
{
    auto const account = TRY(args.text("account"));
    auto const usage = TRY(store_step(state,
        [&](storage::MailStore& store) { return storage::load_cache_usage(store, mail::AccountId { account }); }));
    return storage::cache_usage_to_json(usage);
}
} // namespace

host::CommandEntry cache_usage_command()
{
    return { "cache_usage", &run_sync_command<&cache_usage>, nullptr };
}

} // namespace tavrin::core
