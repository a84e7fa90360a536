#pragma once
// What the tests of the setup program and of a whole self-update share: the
// two test packages (built once per test run by build-test-packages from
// the program of the package-test preset), a temporary home to install
// into, running the setup program there, and finding the installed
// program's processes.

#include "support/child_process.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tavrin::updates::testing {

struct TestPackage {
    std::string version;
    std::filesystem::path file; // tavrin-mail-<version>-linux-x86_64.run
    std::filesystem::path manifest; // latest.json beside it, when it was signed
};

// The project's version, and the next patch version signed with the
// test-only key; fails the test when they were not built.
[[nodiscard]] TestPackage current_package();
[[nodiscard]] TestPackage next_package();

// A package of `version` made into `folder` from the setup program's own
// template, assembled as scripts/package assembles one, whose program is
// the shell script `program`: quick to install, and able to play a program
// that starts, runs on or fails.
[[nodiscard]] TestPackage scripted_package(
    std::filesystem::path const& folder, std::string const& version, std::string const& program);

// A fresh home folder of the test's own, removed at the end, with the
// freedesktop folders inside it.
class TemporaryHome {
public:
    explicit TemporaryHome(std::string const& label);
    TemporaryHome(TemporaryHome const&) = delete;
    TemporaryHome& operator=(TemporaryHome const&) = delete;
    ~TemporaryHome();

    [[nodiscard]] std::filesystem::path const& path() const
    {
        return m_path;
    }
    [[nodiscard]] std::filesystem::path data_home() const
    {
        return m_path / ".local/share";
    }
    [[nodiscard]] std::filesystem::path cache_home() const
    {
        return m_path / ".cache";
    }
    [[nodiscard]] std::filesystem::path lib_root() const
    {
        return m_path / ".local/lib/tavrin-mail";
    }
    [[nodiscard]] std::filesystem::path bin_link() const
    {
        return m_path / ".local/bin/tavrin-mail";
    }
    [[nodiscard]] std::filesystem::path app_data() const
    {
        return data_home() / "dev.tavrin.mail";
    }
    [[nodiscard]] std::filesystem::path updates_folder() const
    {
        return cache_home() / "dev.tavrin.mail/updates";
    }
    // Where current points ("" when there is no current).
    [[nodiscard]] std::string current() const;
    // HOME, XDG_DATA_HOME and XDG_CACHE_HOME for this home.
    [[nodiscard]] EnvironmentChanges environment() const;

private:
    std::filesystem::path m_path;
};

struct Ran {
    int status = -1; // the exit status, -1 when it did not exit by itself
    std::string output; // standard output and error together
};

// Runs `sh <package> <arguments>` with standard input from /dev/null and
// the environment changed by `changes`, and waits for it.
[[nodiscard]] Ran run_setup(
    std::filesystem::path const& package, std::vector<std::string> const& arguments, EnvironmentChanges const& changes);

// start_program, failing the test when the program cannot be started.
[[nodiscard]] pid_t start_child(
    std::vector<std::string> const& argv, EnvironmentChanges const& changes, std::filesystem::path const& log);

// The pid of a process running `executable`, once one runs, within `limit`.
[[nodiscard]] std::optional<pid_t> wait_for_process(
    std::filesystem::path const& executable, std::chrono::seconds limit);
// Whether `pid` still runs (an ended process not yet collected counts as ended).
[[nodiscard]] bool process_runs(pid_t pid);
// Kills every process running an executable under `folder` and waits until they are gone.
void kill_processes_under(std::filesystem::path const& folder);

} // namespace tavrin::updates::testing
