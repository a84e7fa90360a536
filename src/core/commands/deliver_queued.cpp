#include "base/try.h"
#include "core/commands/account_step.h"
#include "core/commands/command_support.h"
#include "core/commands/delivery.h"
#include "core/failure_texts.h"
#include "core/workers/delivery_workers.h"
#include "storage/outbox.h"

namespace tavrin::core {

namespace {

constexpr std::string_view k_sent_answer = "null";

// What the delivery reads back before it submits.
struct StoredMessage {
    mail::Outgoing outgoing;
    std::string message_id;
};

// Reads the entry and claims it for submission in one hold of the store
// mutex; an entry that is no longer "queued" is never touched.
std::expected<StoredMessage, host::CommandFailure> claim_queued(
    AppState& state, mail::AccountId const& account_id, std::int64_t id)
{
    return store_step(state, [&](storage::MailStore& store) -> storage::StorageResult<StoredMessage> {
        auto outgoing = TRY(storage::load_queued(store, account_id, id));
        auto message_id = TRY(storage::load_outbox_message_id(store, account_id, id));
        TRY(storage::set_outbox_state(store, id, storage::OutboxState::Submitting));
        return StoredMessage { std::move(outgoing), std::move(message_id) };
    });
}

} // namespace

asio::awaitable<std::expected<std::string, host::CommandFailure>> deliver_queued(
    AppState& state, host::Runtime& runtime, std::int64_t id)
{
    // NOTE: every awaitable is made before its co_await (see host::run_blocking).
    auto hold = host::run_blocking(runtime, hold_before_submit);
    if (auto const held = co_await std::move(hold); !held) {
        co_return std::unexpected(storage_unavailable_from_task(held.error()));
    }

    auto account = CO_TRY(copy_current_account(state));

    auto reading
        = host::run_blocking(runtime, [account_id = account.id.value()] { return password_worker(account_id); });
    auto password = co_await std::move(reading);
    if (!password) {
        co_return std::unexpected(storage_unavailable_from_task(password.error()));
    }
    auto secret = CO_TRY(std::move(*password));

    // From here the entry is "submitting": undo, discard and any other
    // delivery of it are refused.
    auto stored = CO_TRY(claim_queued(state, account.id, id));

    auto submitting = host::run_blocking(
        runtime, [account = std::move(account), secret = std::move(secret), stored = std::move(stored)]() mutable {
            return submit_worker(
                std::move(account), std::move(secret), std::move(stored.outgoing), std::move(stored.message_id));
        });
    auto submitted = co_await std::move(submitting);
    // The entry stays "submitting"; the next start turns it "uncertain".
    if (!submitted) {
        co_return std::unexpected(storage_unavailable_from_task(submitted.error()));
    }

    auto outcome = storage::OutboxState::Sent;
    std::expected<std::string, host::CommandFailure> answer { std::string { k_sent_answer } };
    if (!*submitted) {
        auto const error = submitted->error();
        // Only an unknown outcome may have reached the server: it must never
        // look like a failure that is safe to send again.
        outcome = error == provider::ProviderError::OutcomeUnknown ? storage::OutboxState::Uncertain
                                                                   : storage::OutboxState::Failed;
        answer = std::unexpected(provider_failure(error));
    }
    CO_TRY(store_step(state, [&](storage::MailStore& store) { return storage::set_outbox_state(store, id, outcome); }));
    co_return answer;
}

} // namespace tavrin::core
