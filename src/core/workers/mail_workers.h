#pragma once
// The blocking workers of the reading, prefetch and sync commands. Each
// runs on the runtime's blocking pool and opens its own IMAP session with a
// password read from the credential store for that session alone and wiped
// as soon as the login is over. They get copies and the pause handle, never
// AppState, so they can neither take a state lock nor outlive the data they
// use.
//
// Failures come back as the user-facing text with its cause: the storage
// text for the credential store, the provider's own text for the mail server.

#include "host/command_failure.h"
#include "mail/records.h"
#include "mail/sync_batch.h"
#include "mail/sync_planner.h"
#include "provider/imap_session.h"

#include <asio/any_io_executor.hpp>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::core {

// The only folder the sync commands touch, and the window they ask for.
inline constexpr std::string_view k_sync_folder = "INBOX";
[[nodiscard]] inline mail::FolderName sync_folder()
{
    return mail::FolderName { std::string { k_sync_folder } };
}
inline constexpr std::uint32_t k_sync_batch_size = 100;

using PauseFlag = std::shared_ptr<std::atomic<bool>>;
using FetchedBody = std::pair<mail::Header, std::string>;

// Reads the account's password from the credential store while it connects
// over TLS, then logs in. The session, or the storage text (password
// unreadable, also when the connection failed as well) or the provider's
// text (connection, TLS, login). Its operations keep to `limits`.
[[nodiscard]] std::expected<provider::ImapSession, host::CommandFailure> open_mail_session(
    mail::AccountConfig const& account, provider::ImapTimeLimits const& limits);

// One message's plain-text body.
[[nodiscard]] std::expected<std::string, host::CommandFailure> fetch_body_worker(
    mail::AccountConfig account, mail::Header header, provider::ImapTimeLimits limits);

// The bodies of `candidates` over one session (opened also for an empty
// list), in order, until the pause flag is seen before a candidate. A body
// that cannot be fetched is skipped without a trace.
[[nodiscard]] std::expected<std::vector<FetchedBody>, host::CommandFailure> prefetch_bodies_worker(
    mail::AccountConfig account, std::vector<mail::Header> candidates, PauseFlag pause,
    provider::ImapTimeLimits limits);

// One planned header batch of INBOX from `checkpoint`. The pause flag is
// read before the password (nothing is read or opened when set) and again
// after the fetch (the batch is dropped when set). With a batch to hand
// back, the session is closed by a job on `closer` instead, beside the
// batch being stored.
[[nodiscard]] std::expected<mail::SyncBatch, host::CommandFailure> sync_batch_worker(mail::AccountConfig account,
    mail::SyncCheckpoint checkpoint, PauseFlag pause, provider::ImapTimeLimits limits,
    asio::any_io_executor const& closer);

} // namespace tavrin::core
