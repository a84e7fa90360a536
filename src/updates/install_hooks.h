#pragma once
// The two things the updater component's installation does to the world
// besides writing a file: start the installer, and end the program. The
// program uses the real ones; tests give recording ones, so they can see
// what would be started without their own process ending.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace tavrin::updates {

// One installer start: `program` with `arguments` (argv[1] onwards), its
// standard output and error going to `log`.
struct InstallerStart {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path log;
};

using StartInstaller = std::function<std::expected<void, std::error_code>(InstallerStart const&)>;
// Ends the process with `status`. The real one does not return.
using EndProcess = std::function<void(int status)>;

// Either left empty means the component cannot install (nothing is started).
struct InstallHooks {
    StartInstaller start_installer;
    EndProcess end_process;
};

// Starts the installer detached from the program: in a session of its own
// (so it outlives the program and no terminal signal reaches it), standard
// input from /dev/null, output and errors appended to nothing but `log`
// (created 0600, emptied first), no other descriptor of the program, signal
// handling at the defaults. Answers once the program has been executed.
[[nodiscard]] std::expected<void, std::error_code> start_detached(InstallerStart const& start);

// Flushes standard output and error unless another thread holds them, and
// ends the process at once with `status`, without waiting for tasks still
// running (as the program's own end does) or for threads blocked in I/O.
[[noreturn]] void end_process_now(int status);

// The real pair: start_detached and end_process_now.
[[nodiscard]] InstallHooks process_install_hooks();

} // namespace tavrin::updates
