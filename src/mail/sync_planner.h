#pragma once
// Chooses the next bounded UID window of a folder and the checkpoint it leads
// to. Pure: the header fetch and the store both run this one planner, the
// store to confirm that a fetched batch fits its stored checkpoint.

#include "base/enum_names.h"
#include "mail/records.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin::mail {

// What SELECT reported for a folder.
struct MailboxStatus {
    UidValidity uid_validity;
    Uid uid_next;
    std::uint32_t exists = 0;

    bool operator==(MailboxStatus const&) const = default;
};

// Where syncing of one folder stands; all zero for a folder never synced.
struct SyncCheckpoint {
    UidValidity validity;
    Uid high_uid;
    Uid history_before; // 1 = history complete
    Uid reconcile_before; // next sweep ends just below this

    bool operator==(SyncCheckpoint const&) const = default;
};

enum class SyncKind : std::uint8_t {
    Reset = 0,
    NewMail = 1,
    History = 2,
    Reconcile = 3,
    Empty = 4,
};

// The names the sync report gives the page.
constexpr std::array<base::EnumName<SyncKind>, 5> enum_names(base::EnumType<SyncKind>)
{
    return { {
        { SyncKind::Reset, "Reset" },
        { SyncKind::NewMail, "NewMail" },
        { SyncKind::History, "History" },
        { SyncKind::Reconcile, "Reconcile" },
        { SyncKind::Empty, "Empty" },
    } };
}
static_assert(base::enum_table_is_dense<SyncKind>());

struct SyncWindow {
    Uid start; // inclusive; 0 for Empty
    Uid end; // inclusive; 0 for Empty
    SyncCheckpoint next;
    SyncKind kind = SyncKind::Empty;

    bool operator==(SyncWindow const&) const = default;
};

inline constexpr std::uint32_t k_max_batch_size = 200;

// No plan (nullopt) is not an error of the planner; callers decide what it
// means for them.
[[nodiscard]] std::optional<SyncWindow> plan_sync_window(
    MailboxStatus const& status, SyncCheckpoint const& checkpoint, std::uint32_t batch_size);

} // namespace tavrin::mail
