/*
 * Runs external programs for tests. The child gets the current environment with some variables
 * overridden or removed, reads stdin from /dev/null, and appends both stdout and stderr to one
 * file. A caller first calls start_program for a pid, then wait_for_exit for the program's exit
 * code.
 */
#include "support/child_process.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

// POSIX declares environ in no standard header, so it is declared here.
extern char** environ;

namespace tavrin::updates::testing {

namespace {

// Returns non-owning, null-terminated pointers into texts for posix_spawnp. Texts must outlive the
// list and must not be resized while it is used.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> list;
    for (auto& text : texts) {
        list.push_back(text.data());
    }
    list.push_back(nullptr);
    return list;
}

} // namespace

std::vector<std::string> changed_environment(EnvironmentChanges const& changes)
{
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::string_view const text { *variable };
        // An entry without '=' makes find return npos, so the whole entry is taken as the name.
        auto const name = text.substr(0, text.find('='));
        bool const replaced = std::ranges::any_of(changes, [&](auto const& change) { return change.first == name; });
        if (!replaced) {
            environment.emplace_back(text);
        }
    }
    for (auto const& [name, value] : changes) {
        // An empty value drops the variable entirely: changes {"HOME", ""} removes HOME, because
        // the loop above already skipped the inherited one.
        if (!value.empty()) {
            environment.push_back(name + "=" + value);
        }
    }
    return environment;
}

pid_t start_program(
    std::vector<std::string> argv, EnvironmentChanges const& changes, std::filesystem::path const& output)
{
    auto environment = changed_environment(changes);
    auto envp = pointers(environment);
    auto args = pointers(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Stdout must be opened before this dup2, so that stderr shares the same appended file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // On a spawn failure the pid is reset to -1, so callers never see a partially set value.
    if (posix_spawnp(&pid, args.front(), &actions, nullptr, args.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int wait_for_exit(pid_t pid)
{
    int status = 0;
    // Retries when a signal interrupts the wait. Any other error, or a child ended by a signal,
    // gives -1, which no exit code (0 to 255) can equal.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace tavrin::updates::testing
