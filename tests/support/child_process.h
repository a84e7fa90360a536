#pragma once
// Programs a test starts as its children: with standard input from
// /dev/null, the environment changed, standard output and errors appended
// to one file, and waited for.

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tavrin::updates::testing {

// Variables to set; an empty value removes the variable.
using EnvironmentChanges = std::vector<std::pair<std::string, std::string>>;

// This process's environment with `changes` made, as "NAME=value" texts:
// a changed variable appears once, so every kind of program reads the
// same value.
[[nodiscard]] std::vector<std::string> changed_environment(EnvironmentChanges const& changes);

// Starts argv[0] (looked up on PATH) with `argv`; its pid, or -1 when it
// could not be started.
[[nodiscard]] pid_t start_program(
    std::vector<std::string> argv, EnvironmentChanges const& changes, std::filesystem::path const& output);

// The exit status of the child `pid` once it ended; -1 when it did not
// end by itself.
[[nodiscard]] int wait_for_exit(pid_t pid);

} // namespace tavrin::updates::testing
