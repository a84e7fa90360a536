#pragma once
// The update records the page receives, as compact JSON with their members
// in a fixed order.

#include "updates/updater.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::updates {

// The offered release: {"version", "notes"}, notes null when there are none.
void write_release_info(std::string& out, FoundRelease const& release);

// The answer of check_update: {"configured", "available"}, available being
// the release info or null.
[[nodiscard]] std::string update_check_to_json(bool configured, FoundRelease const* available);

// One progress message of a download: {"downloaded", "total"}, total null
// when the server announced no size.
struct DownloadProgress {
    std::uint64_t downloaded = 0;
    std::optional<std::uint64_t> total;
};
[[nodiscard]] std::string download_progress_to_json(DownloadProgress const& progress);

} // namespace tavrin::updates
