#pragma once
// The answer of `sync` and the JSON forms the command layer writes for a
// folder's progress and a batch kind. Compact, fields in a fixed order: the
// page reads them by name, but the order keeps answers comparable as text.

#include "mail/sync_planner.h"
#include "storage/sync_store.h"

#include <cstdint>
#include <string>

namespace tavrin::core {

struct SyncReport {
    storage::SyncProgress progress;
    mail::SyncKind kind = mail::SyncKind::Empty;
    std::uint32_t fetched = 0;

    bool operator==(SyncReport const&) const = default;
};

[[nodiscard]] std::string sync_kind_to_json(mail::SyncKind kind);
[[nodiscard]] std::string sync_progress_to_json(storage::SyncProgress const& progress);
[[nodiscard]] std::string sync_report_to_json(SyncReport const& report);

} // namespace tavrin::core
