#pragma once
// Mail records written with plain numbers and texts, and read back as them,
// for the tables and expectations of tests; the program itself never builds
// them from bare values.

#include "mail/records.h"
#include "mail/sync_planner.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::mail::testing {

[[nodiscard]] inline MailboxStatus status_of(std::uint32_t uid_validity, std::uint32_t uid_next, std::uint32_t exists)
{
    return { UidValidity { uid_validity }, Uid { uid_next }, exists };
}

[[nodiscard]] inline SyncCheckpoint checkpoint_of(
    std::uint32_t validity, std::uint32_t high_uid, std::uint32_t history_before, std::uint32_t reconcile_before)
{
    return { UidValidity { validity }, Uid { high_uid }, Uid { history_before }, Uid { reconcile_before } };
}

[[nodiscard]] inline SyncWindow window_of(std::uint32_t start, std::uint32_t end, SyncCheckpoint next, SyncKind kind)
{
    return { Uid { start }, Uid { end }, next, kind };
}

[[nodiscard]] inline std::vector<std::string> names_of(std::vector<FolderName> const& folders)
{
    std::vector<std::string> names;
    for (FolderName const& folder : folders) {
        names.push_back(folder.value());
    }
    return names;
}

} // namespace tavrin::mail::testing
