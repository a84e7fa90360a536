#pragma once
// The real program as a child of the test, looked at from outside: the
// windows it shows on the test display and how it ends.

#include "support/child_process.h"
#include "x11_windows.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tavrin::shell::testing {

// How long a test waits for the program to show a window or to end. A
// wait ends as soon as its condition holds; the limit is for a loaded
// machine.
inline constexpr double k_program_wait_seconds = 120;

class ProgramProcess {
public:
    // Starts the program with `changes` to this process's environment; its
    // standard output and errors go to `output`. Check pid() > 0.
    ProgramProcess(updates::testing::EnvironmentChanges const& changes, std::filesystem::path output);
    ~ProgramProcess(); // one still running is killed
    ProgramProcess(ProgramProcess const&) = delete;
    ProgramProcess& operator=(ProgramProcess const&) = delete;

    [[nodiscard]] pid_t pid() const
    {
        return m_pid;
    }

    // The first window titled `title` it shows; nothing when it ends first
    // or shows none within `seconds`.
    [[nodiscard]] std::optional<ShownWindow> wait_for_window(std::string const& title, double seconds);

    // Its exit status once it has ended (128 + the signal when a signal
    // ended it); nothing while it still runs after `seconds`.
    [[nodiscard]] std::optional<int> wait_for_end(double seconds);

    // What it wrote to its standard output and errors so far.
    [[nodiscard]] std::string output() const;

    // Looks at `done` until it holds, the program has ended or `seconds`
    // pass; returns done().
    bool wait_until(std::function<bool()> const& done, double seconds);

private:
    std::filesystem::path m_output;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

} // namespace tavrin::shell::testing
