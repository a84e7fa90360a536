// cache_recent: prefetches up to five bodies the current account's cache
// policy wants, over one session on the blocking pool, stores them (without
// stamping them opened) and evicts down to the quota. The worker stops at a
// raised pause flag, so a pause holds prefetching back until the next sync.

#include "base/try.h"
#include "core/commands/account_step.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "core/workers/mail_workers.h"
#include "storage/cache.h"
#include "storage/messages.h"

namespace tavrin::core {

namespace {
constexpr std::uint32_t k_prefetch_limit = 5;
} // namespace

asio::awaitable<host::CommandResult> cache_recent_command(TaskEnv env, host::Arguments args)
{
    static_cast<void>(args);
    auto account = copy_current_account(*env.state);
    if (!account) {
        if (account.error().text == k_connect_account_first) {
            co_return std::unexpected(std::string { k_connect_test_account_first });
        }
        co_return std::unexpected(std::move(account.error()));
    }

    auto candidates = CO_TRY(store_step(*env.state, [&](storage::MailStore& store) {
        return storage::select_prefetch_candidates(store, account->id, k_prefetch_limit);
    }));

    auto worker = host::run_blocking(*env.runtime,
        [account = *account, candidates = std::move(candidates), pause = env.state->pause,
            limits = env.state->imap_limits]() mutable {
            return prefetch_bodies_worker(std::move(account), std::move(candidates), std::move(pause), limits);
        });
    auto fetched = co_await std::move(worker);
    if (!fetched) {
        co_return std::unexpected(storage_unavailable_from_task(fetched.error()));
    }
    auto const bodies = CO_TRY(std::move(*fetched));

    // One hold for storing and evicting. Bodies stored before a failure
    // stay; nothing is evicted after one.
    CO_TRY(store_step(*env.state, [&](storage::MailStore& store) -> storage::StorageResult<void> {
        for (auto const& [header, text] : bodies) {
            TRY(storage::store_body(store, header, text));
        }
        TRY(storage::enforce_cache_quota(store, account->id));
        return {};
    }));
    co_return std::to_string(bodies.size());
}

} // namespace tavrin::core
