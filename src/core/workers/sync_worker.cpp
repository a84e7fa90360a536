#include "base/try.h"
#include "core/failure_texts.h"
#include "core/workers/mail_workers.h"
#include "provider/header_fetch.h"

#include <asio/post.hpp>

namespace tavrin::core {

std::expected<mail::SyncBatch, host::CommandFailure> sync_batch_worker(mail::AccountConfig account,
    mail::SyncCheckpoint checkpoint, PauseFlag pause, provider::ImapTimeLimits limits,
    asio::any_io_executor const& closer)
{
    if (pause->load()) {
        return std::unexpected(std::string { k_sync_paused });
    }
    auto session = TRY(open_mail_session(account, limits));
    auto batch = provider::fetch_sync_batch(session, account.id, sync_folder(), checkpoint, k_sync_batch_size);
    if (!batch) {
        return std::unexpected(provider_failure(batch.error()));
    }
    if (pause->load()) {
        return std::unexpected(std::string { k_sync_paused_checkpoint_kept });
    }
    // Freeing the parsed answer and saying goodbye over TLS take a good part
    // of a millisecond that the store need not wait for.
    asio::post(
        closer, [ending = std::move(session)]() mutable { provider::ImapSession const closing = std::move(ending); });
    return std::move(*batch);
}

} // namespace tavrin::core
