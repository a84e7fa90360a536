#pragma once
// Chooses the next bounded UID window of a folder and the checkpoint it leads
// to. Pure: the header fetch and the store both run this one planner, the
// store to confirm that a fetched batch fits its stored checkpoint.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin::provider {

// What SELECT reported for a folder.
struct MailboxStatus {
    std::uint32_t uid_validity = 0;
    std::uint32_t uid_next = 0;
    std::uint32_t exists = 0;

    bool operator==(MailboxStatus const&) const = default;
};

// Where syncing of one folder stands; all zero for a folder never synced.
struct SyncCheckpoint {
    std::uint32_t validity = 0;
    std::uint32_t high_uid = 0;
    std::uint32_t history_before = 0;   // 1 = history complete
    std::uint32_t reconcile_before = 0; // next sweep ends just below this

    bool operator==(SyncCheckpoint const&) const = default;
};

enum class SyncKind : std::uint8_t {
    Reset = 0,
    NewMail = 1,
    History = 2,
    Reconcile = 3,
    Empty = 4,
};

[[nodiscard]] std::string_view sync_kind_name(SyncKind kind);

struct SyncWindow {
    std::uint32_t start = 0; // inclusive; 0 for Empty
    std::uint32_t end = 0;   // inclusive; 0 for Empty
    SyncCheckpoint next;
    SyncKind kind = SyncKind::Empty;

    bool operator==(SyncWindow const&) const = default;
};

inline constexpr std::uint32_t k_max_batch_size = 200;

// No plan (nullopt) is not an error of the planner; callers decide what it
// means for them.
[[nodiscard]] std::optional<SyncWindow> plan_sync_window(MailboxStatus const& status, SyncCheckpoint const& checkpoint,
                                                         std::uint32_t batch_size);

} // namespace tavrin::provider
