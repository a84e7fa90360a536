// cache_policy: the body-cache policy of an account, or the default when
// none is stored.

#include "base/try.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "storage/cache.h"

namespace tavrin::core {

host::CommandResult cache_policy_command(AppState& state, host::Arguments const& args)
{
    auto const account = TRY(args.text("account"));
    auto const policy = TRY(store_step(state,
        [&](storage::MailStore& store) { return storage::load_cache_policy(store, mail::AccountId { account }); }));
    return storage::cache_policy_to_json(policy);
}

} // namespace tavrin::core
