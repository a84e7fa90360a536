#pragma once
// One sync step: plan the next window of a folder from its checkpoint, then
// search and fetch exactly that window's headers. Strict: either a batch
// that covers the planned window as the server saw it, or a failure; never
// half a batch.

#include "mail/records.h"
#include "mail/sync_batch.h"
#include "mail/sync_planner.h"
#include "provider/imap_session.h"
#include "provider/provider_error.h"

#include <cstdint>
#include <set>
#include <span>
#include <string_view>
#include <vector>

namespace tavrin::provider {

// One FETCH never asks for more UIDs than this.
inline constexpr std::uint32_t k_max_uids_per_fetch = 200;

// SELECT, plan, UID SEARCH and fetch one window. batch_size is clamped by
// the planner to 1 .. 200. The whole step keeps to the session's
// header_batch time limit.
[[nodiscard]] ProviderResult<mail::SyncBatch> fetch_sync_batch(ImapSession& session, mail::AccountId const& account,
    mail::FolderName const& folder, mail::SyncCheckpoint const& checkpoint, std::uint32_t batch_size);

struct FetchedHeaders {
    std::vector<mail::Header> headers;
    // What this call's own SELECT reported.
    mail::UidValidity uid_validity;
    // The last UID of the range asked for (after itself when nothing was).
    mail::Uid last_uid;

    bool operator==(FetchedHeaders const&) const = default;
};

// The headers of the UIDs after `after`: at most count of them (exactly one
// UID is asked for when count is 0) and never more than 200.
[[nodiscard]] ProviderResult<FetchedHeaders> fetch_headers(ImapSession& session, mail::AccountId const& account,
    mail::FolderName const& folder, mail::Uid after, std::uint32_t count);

[[nodiscard]] std::set<mail::Uid> header_uid_set(std::span<mail::Header const> headers);

} // namespace tavrin::provider
