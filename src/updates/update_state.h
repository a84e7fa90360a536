#pragma once
// The one record the update commands share, registered at start-up in its
// initial state (no release, nothing staged, not busy) and kept until the
// process ends.
//
// Rules: a command holds at most one of the two mutexes, only to read or
// replace its slot, never while it waits for the network, a blocking job
// or a timer. `busy` lets one update command at a time past its first step:
// claimed with host::FlagClaim, released on every way out.

#include "host/guarded.h"
#include "updates/updater.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

namespace tavrin::updates {

// A release whose package was downloaded, verified and written to the
// staging file.
struct StagedPackage {
    std::shared_ptr<FoundRelease const> release;
    std::filesystem::path path;
};

struct UpdateState {
    // The release the last successful check offered; null when it offered
    // none. Replaced by every successful check that asked the server.
    host::Guarded<std::shared_ptr<FoundRelease const>> release;
    // Set by download_update only; never cleared while the process runs.
    host::Guarded<std::optional<StagedPackage>> staged;
    std::atomic<bool> busy { false };
};

} // namespace tavrin::updates
