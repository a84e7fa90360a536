// sync: one planned header batch of the current account's INBOX, fetched on
// the blocking pool and applied in one store transaction. Only one batch
// runs at a time (the `syncing` claim); a pause raised while the batch is
// fetched drops it, so the checkpoint stays where it was and the next sync
// plans the same window again.

#include "base/log.h"
#include "base/try.h"
#include "core/commands/account_step.h"
#include "core/commands/command_bodies.h"
#include "core/commands/command_support.h"
#include "core/commands/sync_report.h"
#include "core/workers/mail_workers.h"
#include "host/flag_claim.h"
#include "host/runtime.h"
#include "storage/sync_store.h"

#include <memory>

namespace tavrin::core {

namespace {

// Copies the store's write-ahead log back into the database file while the
// worker waits on the server, so that no batch's commit has to. It runs under
// the store mutex, so never inside another step's transaction, and holds the
// state (and so the store) until it is done. A failure costs only speed (the
// next long commit copies the log itself) and is logged, with the engine's
// code and text only.
asio::awaitable<void> tidy_store_log(std::shared_ptr<AppState> state, host::Runtime* runtime)
{
    auto tidy = host::run_blocking(*runtime, [state]() -> storage::StorageResult<void> {
        auto store = state->store.lock();
        if (!store) {
            return std::unexpected(storage::StorageError::database(0, "the store mutex is marked failed"));
        }
        return (*store)->tidy_log();
    });
    auto const tidied = co_await std::move(tidy);
    if (!tidied) {
        base::log_warning(base::k_log_core, "store log tidy did not run:",
            { { "TAVRIN_KIND", tidied.error().cause.kind }, { "TAVRIN_DETAIL", tidied.error().cause.detail } });
    } else if (!*tidied) {
        base::log_library_failure(base::k_log_core, "store log tidy failed:", "wal_checkpoint", tidied->error().code,
            tidied->error().message);
    }
}

} // namespace

asio::awaitable<host::CommandResult> sync_command(TaskEnv env, host::Arguments args)
{
    static_cast<void>(args);
    auto& state = *env.state;
    // Released on every way out, also when the task is dropped while it
    // waits for the worker.
    auto const claim = host::FlagClaim::try_claim(state.syncing);
    if (!claim) {
        co_return std::unexpected(std::string { k_sync_already_running });
    }
    state.pause->store(false);

    auto account = CO_TRY(copy_current_account(state));

    bool log_is_long = false;
    auto const checkpoint = CO_TRY(store_step(state, [&](storage::MailStore& store) {
        log_is_long = store.log_is_long();
        return storage::load_checkpoint(store, account.id, sync_folder());
    }));
    if (log_is_long) {
        env.runtime->spawn(tidy_store_log(env.state, env.runtime));
    }

    auto worker = host::run_blocking(*env.runtime,
        [account, checkpoint, pause = state.pause, limits = state.imap_limits,
            closer = env.runtime->blocking()]() mutable {
            return sync_batch_worker(std::move(account), checkpoint, std::move(pause), limits, closer);
        });
    auto fetched = co_await std::move(worker);
    if (!fetched) {
        co_return std::unexpected(storage_unavailable_from_task(fetched.error()));
    }
    auto const batch = CO_TRY(std::move(*fetched));
    // A pause that came after the worker's own last look.
    if (state.pause->load()) {
        co_return std::unexpected(std::string { k_sync_paused_checkpoint_kept });
    }

    // The apply and the status read share one hold of the store mutex.
    auto const progress
        = CO_TRY(store_step(state, [&](storage::MailStore& store) -> storage::StorageResult<storage::SyncProgress> {
              TRY(storage::apply_sync_batch(store, account.id, sync_folder(), batch));
              return storage::load_sync_progress(store, account.id, sync_folder());
          }));
    co_return sync_report_to_json({ progress, batch.window.kind, static_cast<std::uint32_t>(batch.headers.size()) });
}

} // namespace tavrin::core
