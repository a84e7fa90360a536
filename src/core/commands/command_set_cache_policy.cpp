// set_cache_policy: saves an account's body-cache policy and evicts down to
// its quota under the same hold of the store mutex. A policy the store
// refuses evicts nothing; a failed eviction keeps the saved policy.

#include "base/try.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "storage/cache.h"
#include "storage/cache_policy.h"

namespace tavrin::core {

host::CommandResult set_cache_policy_command(AppState& state, host::Arguments const& args)
{
    mail::AccountId const account { TRY(args.text("account")) };
    auto const policy = TRY(args.decode("policy", storage::cache_policy_from_json));
    TRY(store_step(state, [&](storage::MailStore& store) -> storage::StorageResult<void> {
        TRY(storage::save_cache_policy(store, account, policy));
        TRY(storage::enforce_cache_quota(store, account));
        return {};
    }));
    return std::string { host::k_json_null };
}

} // namespace tavrin::core
