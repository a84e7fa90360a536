#pragma once
// The folders the web view's sandbox leaves in the runtime folder. WebKit
// starts each confined helper (the web process and its D-Bus proxy) under
// bubblewrap and gives it an instance folder `.flatpak/webkit-<pid>-<n>`
// holding bwrapinfo.json, so that desktop portals can tell who is calling.
// Nothing removes those folders when the helpers end, however orderly the
// close; the process whose id they carry removes its own.

#include <filesystem>
#include <sys/types.h>

namespace tavrin::shell {

// Removes `runtime_folder/.flatpak/webkit-<pid>-<digits>` for this `pid`
// only; the folders of other processes, and anything else, stay. Returns how
// many were removed; one that cannot be removed is left and not counted.
int remove_sandbox_instances(std::filesystem::path const& runtime_folder, pid_t pid);

} // namespace tavrin::shell
