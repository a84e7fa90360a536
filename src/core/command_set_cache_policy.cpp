// set_cache_policy: saves an account's body-cache policy and evicts down to
// its quota under the same hold of the store mutex. A policy the store
// refuses evicts nothing; a failed eviction keeps the saved policy.

#include "core/command_support.h"
#include "storage/cache.h"
#include "storage/cache_policy.h"

namespace tavrin::core {

namespace {
host::CommandResult set_cache_policy(AppState& state, host::Arguments const& args)
{
    auto const account = args.text("account");
    if (!account)
        return std::unexpected(account.error());
    auto const policy = args.decode("policy", storage::cache_policy_from_json);
    if (!policy)
        return std::unexpected(policy.error());
    auto const done = store_step(state, [&](storage::MailStore& store) -> storage::StorageResult<void> {
        if (auto const saved = storage::save_cache_policy(store, *account, *policy); !saved)
            return saved;
        if (auto const evicted = storage::enforce_cache_quota(store, *account); !evicted)
            return std::unexpected(evicted.error());
        return {};
    });
    if (!done)
        return std::unexpected(done.error());
    return std::string{host::k_json_null};
}
} // namespace

host::CommandEntry set_cache_policy_command()
{
    return {"set_cache_policy", &run_sync_command<&set_cache_policy>, nullptr};
}

} // namespace tavrin::core
