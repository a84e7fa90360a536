// body: one message's plain-text body. A cached body is answered (and the
// message stamped opened) without an account or a network; otherwise the
// body is fetched for the current account on the blocking pool, stored and
// stamped opened. No lock is held while the fetch runs.

#include "base/json_write.h"
#include "base/try.h"
#include "core/commands/account_step.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "core/commands/record_json.h"
#include "core/workers/mail_workers.h"
#include "storage/messages.h"

namespace tavrin::core {

asio::awaitable<host::CommandResult> body_command(TaskEnv env, host::Arguments args)
{
    auto header = CO_TRY(args.decode("header", header_from_json));
    auto const cached = CO_TRY(
        store_step(*env.state, [&](storage::MailStore& store) { return storage::open_cached_body(store, header); }));
    if (cached.has_value()) {
        co_return base::json_string(*cached);
    }

    auto account = copy_current_account(*env.state);
    if (!account) {
        // Without an account the only way to the body is the cache.
        if (account.error().text == k_connect_account_first) {
            co_return std::unexpected(std::string { k_body_not_cached });
        }
        co_return std::unexpected(std::move(account.error()));
    }
    if (account->id != header.account) {
        co_return std::unexpected(std::string { k_account_mismatch });
    }

    auto worker = host::run_blocking(
        *env.runtime, [account = std::move(*account), header, limits = env.state->imap_limits]() mutable {
            return fetch_body_worker(std::move(account), std::move(header), limits);
        });
    auto fetched = co_await std::move(worker);
    if (!fetched) {
        co_return std::unexpected(storage_unavailable_from_task(fetched.error()));
    }
    auto const text = CO_TRY(std::move(*fetched));

    CO_TRY(store_step(
        *env.state, [&](storage::MailStore& store) { return storage::store_opened_body(store, header, text); }));
    co_return base::json_string(text);
}

} // namespace tavrin::core
