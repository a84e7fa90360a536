// The real program as the desktop sees it: the class its window is grouped
// by, a close from outside by a signal, and a start that fails on screen.

#include "program_process.h"
#include "program_profile.h"
#include "support/process_tag.h"
#include "support/temp_folder.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;
using testing::k_program_wait_seconds;
using testing::ProgramProcess;
using testing::ProgramProfile;

constexpr char const* k_main_title = "TAVRIN/mail";

bool has_display()
{
    char const* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        ADD_FAILURE() << "DISPLAY is not set: start the test services (tests/servers/start-all)";
        return false;
    }
    return true;
}

fs::path scratch_for(std::string const& name)
{
    return fs::temp_directory_path() / (name + "-" + test_names::process_tag());
}

// The value of `key` in the desktop entry's main group; empty when absent.
std::string desktop_entry_value(fs::path const& entry, std::string const& key)
{
    std::ifstream file(entry);
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with(key + "=")) {
            return line.substr(key.size() + 1);
        }
    }
    return {};
}

TEST(ProgramOnDesktop, ItsWindowIsGroupedUnderItsDesktopEntry)
{
    if (!has_display()) {
        return;
    }
    ProgramProfile const profile(scratch_for("tavrin-window-class"));
    ASSERT_TRUE(profile.started());
    ProgramProcess program({}, profile.scratch() / "output");
    ASSERT_GT(program.pid(), 0);
    auto const window = program.wait_for_window(k_main_title, k_program_wait_seconds);
    ASSERT_TRUE(window.has_value()) << program.output();

    // Desktops match the class against StartupWMClass, and the instance
    // and the class against the entry's own name.
    fs::path const entry = TAVRIN_DESKTOP_ENTRY;
    std::string const entry_name = entry.stem().string();
    EXPECT_EQ(window->class_name, desktop_entry_value(entry, "StartupWMClass"));
    EXPECT_EQ(window->class_name, entry_name);
    EXPECT_EQ(window->instance_name, entry_name);

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait_for_end(k_program_wait_seconds), 0) << program.output();
}

// The sandbox folders of process `pid`'s web view helpers.
std::vector<std::string> sandbox_folders(fs::path const& runtime, pid_t pid)
{
    std::vector<std::string> found;
    std::string const prefix = "webkit-" + std::to_string(pid) + "-";
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(runtime / ".flatpak", error)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

// A session that ends, `kill`, Ctrl+C or a closed terminal: the program
// closes as its close button does, so nothing of its helpers stays behind.
TEST(ProgramOnDesktop, ATerminationSignalClosesItLikeTheCloseButton)
{
    if (!has_display()) {
        return;
    }
    ProgramProfile const profile(scratch_for("tavrin-close-signal"));
    ASSERT_TRUE(profile.started());
    fs::path const runtime = profile.scratch() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);

    for (int const signal : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(::strsignal(signal));
        ProgramProcess program({ { "XDG_RUNTIME_DIR", runtime.string() } }, profile.scratch() / "output");
        ASSERT_GT(program.pid(), 0);
        ASSERT_TRUE(program.wait_for_window(k_main_title, k_program_wait_seconds).has_value()) << program.output();
        ASSERT_TRUE(program.wait_until(
            [&] { return !sandbox_folders(runtime, program.pid()).empty(); }, k_program_wait_seconds))
            << "the web view's helpers made no sandbox folders in " << runtime;

        ::kill(program.pid(), signal);
        EXPECT_EQ(program.wait_for_end(k_program_wait_seconds), 0) << program.output();
        EXPECT_EQ(sandbox_folders(runtime, program.pid()), std::vector<std::string> {});
    }
}

// The key entry is gone from a reset keyring while the database it opened
// is still there: the start fails, and a program launched from the desktop
// menu says so in a dialog rather than on a standard error nobody reads.
TEST(ProgramOnDesktop, AStartThatFailsSaysSoOnScreenUntilClosed)
{
    if (!has_display()) {
        return;
    }
    fs::path const scratch = scratch_for("tavrin-lost-keyring");
    test_folders::TempFolder const earlier("tavrin-earlier-data");
    {
        ProgramProfile const before(scratch);
        ASSERT_TRUE(before.started());
        // The first start makes the data folder, the database and its key.
        auto const answer = before.headless_call(
            { { "id", 1 }, { "command", "current_account" }, { "args", nlohmann::json::object() } });
        ASSERT_TRUE(answer.contains("result")) << answer.dump();
        fs::copy(scratch / "data", earlier.path() / "data", fs::copy_options::recursive);
    }
    ProgramProfile const after(scratch); // a keyring of its own, empty
    ASSERT_TRUE(after.started());
    fs::copy(earlier.path() / "data", scratch / "data", fs::copy_options::recursive);

    ProgramProcess program({}, scratch / "output");
    ASSERT_GT(program.pid(), 0);
    auto const dialog = program.wait_for_window("TAVRIN Mail", k_program_wait_seconds);
    ASSERT_TRUE(dialog.has_value()) << "no dialog; the program said: " << program.output();
    auto const shown = testing::shown_windows_of(program.pid());
    ASSERT_EQ(shown.size(), 1U) << "the dialog is not alone: the main window stayed";
    EXPECT_EQ(shown.front().id, dialog->id);

    EXPECT_TRUE(testing::ask_to_close(dialog->id));
    EXPECT_EQ(program.wait_for_end(k_program_wait_seconds), EXIT_FAILURE);
    EXPECT_NE(program.output().find("Failed to setup app: Cannot open the mail database: "), std::string::npos)
        << program.output();
}

} // namespace
} // namespace tavrin::shell
