// The setup program's own rules on small packages made from its template,
// whose program is a shell script that notes its start in $HOME/started
// and then runs on or fails: which versions stay, rolling back a new
// version that cannot start, what a signal leaves behind, its help, where
// it says the program can be started from, and the files' times.

#include "published_release.h"
#include "setup_program.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace tavrin::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EnvironmentChanges;
using testing::Ran;
using testing::TemporaryHome;
using testing::TestPackage;
using testing::published::read_file;

enum class Behaviour { RunsOn, FailsAtOnce, HandsOverAtOnce };

// The program of a scripted package: notes "<version><mark> <pid>", then
// runs on as $HOME/sleeper (a copy of sleep, so the home's teardown finds
// and ends it) or ends with status 3 or 0.
std::string program(std::string const& version, Behaviour behaviour, std::string const& mark = {})
{
    std::string script = "echo \"" + version + mark + " $$\" >>\"$HOME/started\"\n";
    switch (behaviour) {
    case Behaviour::RunsOn:
        return script + "exec \"$HOME/sleeper\" 600";
    case Behaviour::FailsAtOnce:
        return script + "exit 3";
    case Behaviour::HandsOverAtOnce:
        return script + "exit 0";
    }
    return script;
}

fs::path system_tool(std::string_view name)
{
    for (auto const* folder : { "/usr/bin", "/bin" }) {
        if (fs::exists(fs::path { folder } / name)) {
            return fs::path { folder } / name;
        }
    }
    ADD_FAILURE() << "no " << name;
    return name;
}

// A home with the sleeper in it and a folder of packages beside.
struct Home {
    explicit Home(std::string const& label)
        : home(label)
    {
        fs::copy_file(system_tool("sleep"), home.path() / "sleeper");
        fs::create_directories(packages());
    }
    [[nodiscard]] fs::path packages() const
    {
        return home.path() / "packages";
    }
    TestPackage package(
        std::string const& version, Behaviour behaviour = Behaviour::RunsOn, std::string const& mark = {})
    {
        return testing::scripted_package(packages(), version, program(version, behaviour, mark));
    }
    // Installs by hand, without questions, and expects success.
    void install(TestPackage const& package) const
    {
        auto const ran = testing::run_setup(package.file, { "--passive" }, home.environment());
        EXPECT_EQ(ran.status, 0) << ran.output;
    }
    [[nodiscard]] std::string started() const
    {
        return read_file(home.path() / "started");
    }
    // The first word of each line of $HOME/started.
    [[nodiscard]] std::vector<std::string> started_versions() const
    {
        std::vector<std::string> versions;
        std::istringstream lines { started() };
        for (std::string version, pid; lines >> version >> pid;) {
            versions.push_back(version);
        }
        return versions;
    }
    // The program current leads to, as the package that installed it wrote it.
    [[nodiscard]] std::string current_program() const
    {
        return read_file(home.lib_root() / "current" / "tavrin-mail");
    }
    [[nodiscard]] std::vector<std::string> lib_entries() const
    {
        std::vector<std::string> names;
        for (auto const& entry : fs::directory_iterator(home.lib_root())) {
            names.push_back(entry.path().filename().string());
        }
        std::ranges::sort(names);
        return names;
    }
    // A tool of the same name put before the system's on PATH.
    EnvironmentChanges with_tool(std::string const& name, std::string const& script) const
    {
        auto const tools = home.path() / "tools";
        fs::create_directories(tools);
        std::ofstream { tools / name } << "#!/bin/sh\n" << script;
        fs::permissions(tools / name, fs::perms::owner_all);
        auto changes = home.environment();
        changes.emplace_back("PATH", tools.string() + ":" + std::getenv("PATH"));
        return changes;
    }

    TemporaryHome home;
};

template<typename Condition> bool wait_until(Condition condition)
{
    auto const deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Runs `package` as the update of a program that ends once the setup
// program waits for it, as install_update leaves it; waits for the setup
// program's end. With `signal_when_waiting`, that signal reaches the setup
// program while it waits, and the program being replaced is left running.
Ran run_update(
    Home const& at, TestPackage const& package, EnvironmentChanges const& changes, int signal_when_waiting = 0)
{
    auto const log = at.home.path() / "update.log";
    pid_t const replaced
        = testing::start_child({ (at.home.path() / "sleeper").string(), "600" }, {}, at.home.path() / "sleeper.log");
    pid_t const setup = testing::start_child(
        { "sh", package.file.string(), "--passive", "--update", "--after-pid", std::to_string(replaced) }, changes,
        log);
    Ran ran;
    if (replaced <= 0 || setup <= 0) {
        return ran;
    }
    auto const waiting = "Waiting for TAVRIN Mail (process " + std::to_string(replaced) + ") to close.";
    EXPECT_TRUE(wait_until([&] { return read_file(log).find(waiting) != std::string::npos; })) << read_file(log);
    if (signal_when_waiting == 0) {
        ::kill(replaced, SIGTERM);
        ::waitpid(replaced, nullptr, 0);
    } else {
        ::kill(setup, signal_when_waiting);
    }
    ran.status = testing::wait_for_exit(setup);
    ran.output = read_file(log);
    if (signal_when_waiting != 0) {
        EXPECT_TRUE(testing::process_runs(replaced)) << "the program being replaced was stopped";
        ::kill(replaced, SIGKILL);
        ::waitpid(replaced, nullptr, 0);
    }
    return ran;
}

TEST(ScriptedSetup, KeepsExactlyOnePreviousVersion)
{
    struct Case {
        std::string_view name;
        std::vector<std::string> installed_before;
        std::function<void(TemporaryHome const&)> by_hand;
        std::string installed;
        std::vector<std::string> entries_after;
        std::string current_after;
    } const cases[] = {
        { "the version in use installed again", { "0.1.0", "0.1.1" }, [](TemporaryHome const&) {}, "0.1.1",
            { "0.1.0", "0.1.1", "current" }, "0.1.1" },
        { "an older version in use, rolled back by hand, installed again", { "0.1.0", "0.1.1" },
            [](TemporaryHome const& home) {
                fs::remove(home.lib_root() / "current");
                fs::create_directory_symlink("0.1.0", home.lib_root() / "current");
            },
            "0.1.0", { "0.1.0", "0.1.1", "current" }, "0.1.0" },
        { "current made absolute by hand", { "0.1.0", "0.1.1" },
            [](TemporaryHome const& home) {
                fs::remove(home.lib_root() / "current");
                fs::create_directory_symlink(home.lib_root() / "0.1.0", home.lib_root() / "current");
            },
            "0.1.2", { "0.1.0", "0.1.2", "current" }, "0.1.2" },
        { "working folders of runs that were cut off", { "0.1.0" },
            [](TemporaryHome const& home) {
                for (auto const* name : { ".incoming-Ab12Cd", ".incoming-999999999-Ef34Gh" }) {
                    fs::create_directories(home.lib_root() / name / "tree");
                }
                // One of a run that still goes (this test's own process).
                fs::create_directories(home.lib_root() / (".incoming-" + std::to_string(::getpid()) + "-Ij56Kl"));
            },
            "0.1.1", { ".incoming-" + std::to_string(::getpid()) + "-Ij56Kl", "0.1.0", "0.1.1", "current" }, "0.1.1" },
    };
    for (auto const& c : cases) {
        Home at { "keeps-one" };
        for (auto const& version : c.installed_before) {
            at.install(at.package(version));
        }
        c.by_hand(at.home);

        // Every rename leaves current leading to a whole program.
        auto const checked = at.with_tool("mv",
            system_tool("mv").string()
                + " \"$@\" || exit\n"
                  "current=$HOME/.local/lib/tavrin-mail/current\n"
                  "if [ -L \"$current\" ] && [ ! -x \"$current/tavrin-mail\" ]; then\n"
                  "  echo \"after mv $*\" >>\"$HOME/dangling\"\n"
                  "fi\n");
        auto const package = at.package(c.installed, Behaviour::RunsOn, "-again");
        auto const ran = testing::run_setup(package.file, { "--passive" }, checked);
        ASSERT_EQ(ran.status, 0) << c.name << ": " << ran.output;
        EXPECT_EQ(at.lib_entries(), c.entries_after) << c.name;
        EXPECT_EQ(at.home.current(), c.current_after) << c.name;
        EXPECT_EQ(at.current_program(), "#!/bin/sh\n" + program(c.installed, Behaviour::RunsOn, "-again") + "\n")
            << c.name;
        EXPECT_EQ(read_file(at.home.path() / "dangling"), "") << c.name << ": current named a missing program";
    }
}

TEST(ScriptedSetup, AnUpdateWhoseNewVersionFailsAtOnceGoesBack)
{
    struct Case {
        std::string_view name;
        Behaviour behaviour;
        bool goes_back;
    } const cases[] = {
        { "fails at once", Behaviour::FailsAtOnce, true },
        { "runs on", Behaviour::RunsOn, false },
        // Status 0: it handed over to a copy already running.
        { "ends at once with success", Behaviour::HandsOverAtOnce, false },
    };
    for (auto const& c : cases) {
        Home at { "goes-back" };
        at.install(at.package("0.1.0"));
        at.install(at.package("0.1.1"));
        auto const ran = run_update(at, at.package("0.1.2", c.behaviour), at.home.environment());
        if (c.goes_back) {
            EXPECT_EQ(ran.status, 1) << c.name << ": " << ran.output;
            EXPECT_NE(ran.output.find("TAVRIN Mail 0.1.2 did not start: it ended with status 3 within 5 seconds. "
                                      "Going back to TAVRIN Mail 0.1.1."),
                std::string::npos)
                << c.name << ": " << ran.output;
            // As before the update, the older version too.
            EXPECT_EQ(at.lib_entries(), (std::vector<std::string> { "0.1.0", "0.1.1", "current" })) << c.name;
            EXPECT_EQ(at.home.current(), "0.1.1") << c.name;
            EXPECT_TRUE(wait_until([&] { return at.started_versions().size() == 2; })) << at.started();
            EXPECT_EQ(at.started_versions(), (std::vector<std::string> { "0.1.2", "0.1.1" })) << c.name;
        } else {
            EXPECT_EQ(ran.status, 0) << c.name << ": " << ran.output;
            EXPECT_NE(ran.output.find("TAVRIN Mail 0.1.2 has started."), std::string::npos)
                << c.name << ": " << ran.output;
            EXPECT_EQ(at.lib_entries(), (std::vector<std::string> { "0.1.1", "0.1.2", "current" })) << c.name;
            EXPECT_EQ(at.home.current(), "0.1.2") << c.name;
            EXPECT_EQ(at.started_versions(), (std::vector<std::string> { "0.1.2" })) << c.name;
        }
    }
}

// The signal reaches the setup program right after it renamed a new link
// onto current: current has switched, nothing has started.
EnvironmentChanges signal_after_switch(Home const& at, std::string_view signal)
{
    return at.with_tool("mv",
        system_tool("mv").string() + " \"$@\" || exit\nfor last; do :; done\ncase $last in\n  */current) kill -s "
            + std::string { signal } + " $PPID ;;\nesac\n");
}

TEST(ScriptedSetup, ASignalPutsBackWhatChangedAndStartsTheInstalledVersion)
{
    struct Case {
        std::string_view signal_name;
        int signal;
    } const cases[] = { { "HUP", SIGHUP }, { "INT", SIGINT }, { "TERM", SIGTERM } };
    for (auto const& c : cases) {
        Home at { "signalled" };
        at.install(at.package("0.1.0"));
        at.install(at.package("0.1.1"));
        auto const ran = run_update(at, at.package("0.1.2"), signal_after_switch(at, c.signal_name));
        EXPECT_EQ(ran.status, 128 + c.signal) << c.signal_name << ": " << ran.output;
        EXPECT_NE(ran.output.find(
                      "Stopped by SIG" + std::string { c.signal_name } + "; the installed version stays as it was."),
            std::string::npos)
            << ran.output;
        EXPECT_EQ(at.home.current(), "0.1.1") << c.signal_name;
        EXPECT_EQ(at.lib_entries(), (std::vector<std::string> { "0.1.0", "0.1.1", "current" })) << c.signal_name;
        EXPECT_TRUE(wait_until([&] { return !at.started().empty(); })) << c.signal_name << ": nothing was started";
        EXPECT_EQ(at.started_versions(), (std::vector<std::string> { "0.1.1" })) << c.signal_name;
    }

    // Installing the version in use again by hand: current first leads to
    // a copy of the new files, and goes back to the old ones.
    {
        Home at { "signalled-in-use" };
        at.install(at.package("0.1.1"));
        auto const before = at.current_program();
        auto const ran = testing::run_setup(
            at.package("0.1.1", Behaviour::RunsOn, "-again").file, { "--passive" }, signal_after_switch(at, "TERM"));
        EXPECT_EQ(ran.status, 128 + SIGTERM) << ran.output;
        EXPECT_EQ(at.home.current(), "0.1.1");
        EXPECT_EQ(at.current_program(), before);
        EXPECT_EQ(at.lib_entries(), (std::vector<std::string> { "0.1.1", "current" }));
    }

    // While the program being replaced has not ended, nothing is changed
    // and nothing more is started.
    {
        Home at { "signalled-waiting" };
        at.install(at.package("0.1.1"));
        auto const ran = run_update(at, at.package("0.1.2"), at.home.environment(), SIGTERM);
        EXPECT_EQ(ran.status, 128 + SIGTERM) << ran.output;
        EXPECT_EQ(at.home.current(), "0.1.1");
        EXPECT_EQ(at.lib_entries(), (std::vector<std::string> { "0.1.1", "current" }));
        EXPECT_EQ(at.started(), "");
    }
}

// Any absolute HOME installs and updates, whatever its name holds, and
// also when it (or XDG_CACHE_HOME) ends in a slash, which doubles a slash
// in the paths the setup program makes from it, but not in the path the
// program gives its installer copy. The update removes the copy it ran
// from, and copies that earlier updates left when they were killed, but
// not one another process still has open.
TEST(ScriptedSetup, AnyHomeInstallsAndAnUpdateLeavesNoInstallerCopy)
{
    struct Case {
        std::string label;
        std::string_view home_end; // after the folder's name in HOME
        bool cache_home_with_slash; // XDG_CACHE_HOME set, ending in a slash; else empty
    } const cases[] = {
        { "back\\slash", "/", false },
        { "new\nline", "", false },
        { "quo'te\"s", "/", false },
        { "dol$lar`x`", "", true },
        { "spa ces", "//", false },
    };
    for (auto const& c : cases) {
        Home at { c.label };
        EnvironmentChanges const changes {
            { "HOME", at.home.path().string() + std::string { c.home_end } },
            { "XDG_DATA_HOME", "" },
            { "XDG_CACHE_HOME", c.cache_home_with_slash ? at.home.cache_home().string() + "/" : "" },
        };
        auto const installed = testing::run_setup(at.package("0.1.1").file, { "--passive" }, changes);
        ASSERT_EQ(installed.status, 0) << c.label << ": " << installed.output;
        EXPECT_EQ(at.home.current(), "0.1.1") << c.label;

        // As install_update names its copy: the folder without a doubled slash.
        auto const updates = at.home.updates_folder();
        fs::create_directories(updates);
        auto const copy = updates / "installer-Ab12Cd.run";
        fs::copy_file(at.package("0.1.2").file, copy);
        std::ofstream { updates / "installer-Killed.run" } << "left by an update that was killed";
        std::ofstream { updates / "installer-Open12.run" } << "still open";
        std::ifstream const held_open { updates / "installer-Open12.run" };
        ASSERT_TRUE(held_open.is_open());

        auto const ran = run_update(at, TestPackage { "0.1.2", copy, {} }, changes);
        EXPECT_EQ(ran.status, 0) << c.label << ": " << ran.output;
        EXPECT_EQ(at.home.current(), "0.1.2") << c.label;
        EXPECT_EQ(at.lib_entries(), (std::vector<std::string> { "0.1.1", "0.1.2", "current" })) << c.label;
        std::vector<std::string> left;
        for (auto const& entry : fs::directory_iterator(updates)) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string> { "installer-Open12.run" }) << c.label << ": " << ran.output;
    }
}

// Copies are removed from the update folder itself only: where it, or the
// program's folder above it, is a link into a folder of the user's, the
// files there are the user's and stay.
TEST(ScriptedSetup, RemovesNoInstallerCopyThroughALink)
{
    struct Case {
        std::string_view name;
        bool program_folder_linked; // else the update folder itself
    } const cases[] = {
        { "the update folder a link", false },
        { "the program's folder a link", true },
    };
    for (auto const& c : cases) {
        Home at { "linked-updates" };
        auto const users_folder = at.home.path() / "Downloads";
        auto const updates = at.home.updates_folder();
        fs::create_directories(updates.parent_path().parent_path());
        auto files = users_folder;
        if (c.program_folder_linked) {
            files = users_folder / "updates";
            fs::create_directories(files);
            fs::create_directory_symlink(users_folder, updates.parent_path());
        } else {
            fs::create_directories(files);
            fs::create_directories(updates.parent_path());
            fs::create_directory_symlink(users_folder, updates);
        }
        std::ofstream { files / "installer-tool.run" } << "the user's own";

        auto const ran = testing::run_setup(at.package("0.1.1").file, { "--passive" }, at.home.environment());
        EXPECT_EQ(ran.status, 0) << c.name << ": " << ran.output;
        EXPECT_EQ(at.home.current(), "0.1.1") << c.name;
        EXPECT_TRUE(fs::exists(files / "installer-tool.run")) << c.name << ": " << ran.output;
    }
}

TEST(ScriptedSetup, HelpShowsTheHeaderComment)
{
    Home at { "help" };
    auto const package = at.package("0.1.1");
    // The package's opening comment, without its markers.
    std::istringstream source { read_file(package.file) };
    std::string expected;
    std::string line;
    std::getline(source, line);
    while (std::getline(source, line) && line.starts_with("#")) {
        expected += line.substr(line.starts_with("# ") ? 2 : 1) + "\n";
    }
    ASSERT_NE(expected.find("--help"), std::string::npos) << expected;
    for (auto const* option : { "--help", "-h" }) {
        auto const ran = testing::run_setup(package.file, { option }, at.home.environment());
        EXPECT_EQ(ran.status, 0) << option;
        EXPECT_EQ(ran.output, expected) << option;
    }
    auto const wrong = testing::run_setup(package.file, { "--quiet" }, at.home.environment());
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.output.find("unknown option: --quiet"), std::string::npos) << wrong.output;
    EXPECT_NE(wrong.output.find("[--help]"), std::string::npos) << wrong.output;
    EXPECT_FALSE(fs::exists(at.home.lib_root())) << "nothing is installed";
}

TEST(ScriptedSetup, SaysWhenTheProgramsFolderIsNotOnPath)
{
    Home at { "path" };
    auto const package = at.package("0.1.1");
    auto const bin = at.home.bin_link().parent_path().string();
    std::string const note = "Note: " + bin + " is not on your PATH";
    struct Case {
        std::string_view name;
        std::string path;
        bool noted;
    } const cases[] = {
        { "not on PATH", "/usr/bin:/bin", true },
        { "on PATH", "/usr/bin:" + bin + ":/bin", false },
        { "on PATH with a slash at the end", bin + "/:/usr/bin:/bin", false },
        { "only a folder inside it on PATH", bin + "/sub:/usr/bin:/bin", true },
    };
    for (auto const& c : cases) {
        auto changes = at.home.environment();
        changes.emplace_back("PATH", c.path);
        for (auto const& arguments : { std::vector<std::string> {}, std::vector<std::string> { "--passive" } }) {
            auto const ran = testing::run_setup(package.file, arguments, changes);
            EXPECT_EQ(ran.status, 0) << c.name << ": " << ran.output;
            EXPECT_EQ(ran.output.find(note) != std::string::npos, c.noted) << c.name << ": " << ran.output;
        }
    }
}

TEST(ScriptedSetup, InstalledFilesCarryTheTimeTheyWereInstalled)
{
    Home at { "times" };
    auto const package = at.package("0.1.1");
    auto const before = fs::file_time_type::clock::now() - 2s;
    at.install(package);
    auto const installed = at.home.lib_root() / "0.1.1";
    for (auto const& entry : fs::recursive_directory_iterator(installed)) {
        EXPECT_GE(fs::last_write_time(entry.path()), before) << entry.path();
    }
    EXPECT_GE(fs::last_write_time(installed), before);
}

} // namespace
} // namespace tavrin::updates
