// cache_policy: the body-cache policy of an account, or the default when
// none is stored.

#include "base/try.h"
#include "core/commands/command_support.h"
#include "storage/cache.h"

namespace tavrin::core {

namespace {
host::CommandResult cache_policy(AppState& state, host::Arguments const& args)
{
    auto const account = TRY(args.text("account"));
    auto const policy = TRY(store_step(state,
        [&](storage::MailStore& store) { return storage::load_cache_policy(store, mail::AccountId { account }); }));
    return storage::cache_policy_to_json(policy);
}
} // namespace

host::CommandEntry cache_policy_command()
{
    return { "cache_policy", &run_sync_command<&cache_policy>, nullptr };
}

} // namespace tavrin::core
