// The real program as the desktop sees it: the class its window is grouped
// by, a close from outside by a signal, a start that waits on the keyring,
// and a start that fails on screen.

#include "private_bus.h"
#include "program_process.h"
#include "program_profile.h"
#include "support/process_tag.h"
#include "support/temp_folder.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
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

// The Secret Service of the session bus this process uses: the helper that
// shows its user a prompt to create the keyring and never hears back.
class WaitingKeyring {
public:
    WaitingKeyring()
    {
        gchar* argv[] = { const_cast<gchar*>(TAVRIN_WAITING_KEYRING), nullptr };
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &m_pid,
                nullptr, &m_out, nullptr, nullptr)) {
            return;
        }
        // It says so once it owns the name; it ends at once when it cannot.
        char c = 0;
        while (read(m_out, &c, 1) == 1 && c != '\n') {
            m_said += c;
        }
        m_owning = m_said == "owning";
        fcntl(m_out, F_SETFL, fcntl(m_out, F_GETFL) | O_NONBLOCK);
    }
    ~WaitingKeyring()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) {
            close(m_out);
        }
    }
    WaitingKeyring(WaitingKeyring const&) = delete;
    WaitingKeyring& operator=(WaitingKeyring const&) = delete;

    [[nodiscard]] bool owning() const
    {
        return m_owning;
    }

    // Whether a caller has shown its prompt by now.
    [[nodiscard]] bool prompted()
    {
        char buffer[256];
        for (ssize_t got = 0; (got = read(m_out, buffer, sizeof buffer)) > 0;) {
            m_said.append(buffer, static_cast<std::size_t>(got));
        }
        return m_said.find("prompting") != std::string::npos;
    }

private:
    GPid m_pid = 0;
    gint m_out = -1;
    std::string m_said;
    bool m_owning = false;
};

// A keyring that waits on its user to unlock or create it may hold the start
// as long as the user likes, with its prompt perhaps on a display nobody
// watches: the program says what it waits for and how to stop it, and a
// termination signal meanwhile still closes it as its close button does.
TEST(ProgramOnDesktop, ATerminationSignalEndsAStartThatWaitsOnTheKeyring)
{
    if (!has_display()) {
        return;
    }
    test_folders::TempFolder const scratch("tavrin-waiting-keyring");
    updates::testing::EnvironmentChanges const profile { { "XDG_DATA_HOME", (scratch.path() / "data").string() },
        { "XDG_CACHE_HOME", (scratch.path() / "cache").string() } };
    for (int const signal : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(::strsignal(signal));
        testing::PrivateSessionBus const bus(testing::BusServices::OnlyTheTests);
        ASSERT_FALSE(bus.address().empty()) << "no session bus of the test's own";
        WaitingKeyring keyring;
        ASSERT_TRUE(keyring.owning()) << "the helper did not take the Secret Service's name";

        ProgramProcess program(profile, scratch.path() / ("output-" + std::to_string(signal)));
        ASSERT_GT(program.pid(), 0);
        ASSERT_TRUE(program.wait_until([&] { return keyring.prompted(); }, k_program_wait_seconds))
            << "the start never reached the keyring's prompt: " << program.output();
        EXPECT_TRUE(program.wait_until(
            [&] {
                return program.output().find("Waiting for the desktop keyring (Secret Service) to hand over the "
                                             "database key; it may be asking for a password to create or unlock the "
                                             "keyring, in a window of its own. Close the window or press Ctrl-C to "
                                             "stop.\n")
                    != std::string::npos;
            },
            k_program_wait_seconds))
            << "it waited without saying what for: " << program.output();

        ::kill(program.pid(), signal);
        ASSERT_EQ(program.wait_for_end(k_program_wait_seconds), 0) << program.output();
        EXPECT_EQ(program.output().find("Failed to setup app"), std::string::npos) << program.output();
    }
    EXPECT_FALSE(fs::exists(scratch.path() / "data" / "dev.tavrin.mail" / "mail.db"));
}

// With no Secret Service to ask, there is no database key to be had: the
// start fails at once and says so on screen, rather than waiting for one.
TEST(ProgramOnDesktop, AStartWithNoSecretServiceToAskFails)
{
    if (!has_display()) {
        return;
    }
    test_folders::TempFolder const scratch("tavrin-no-keyring");
    testing::PrivateSessionBus const bare_bus(testing::BusServices::OnlyTheTests);
    ASSERT_FALSE(bare_bus.address().empty()) << "no session bus of the test's own";

    // After the failure, what is missing and where to read how to provide it.
    const struct {
        char const* name;
        std::string bus_address;
        char const* missing;
    } cases[] = {
        { "no-session-bus", "unix:path=" + (scratch.path() / "no-bus").string(),
            "No D-Bus session bus could be reached (DBUS_SESSION_BUS_ADDRESS), so no Secret Service either.\n" },
        { "a-session-bus-without-a-Secret-Service", bare_bus.address(),
            "The D-Bus session bus has no Secret Service on it and cannot start one (gnome-keyring, for one).\n" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramProcess program(
            { { "DBUS_SESSION_BUS_ADDRESS", c.bus_address }, { "XDG_DATA_HOME", (scratch.path() / "data").string() },
                { "XDG_CACHE_HOME", (scratch.path() / "cache").string() } },
            scratch.path() / c.name);
        ASSERT_GT(program.pid(), 0);
        auto const dialog = program.wait_for_window("TAVRIN Mail", k_program_wait_seconds);
        ASSERT_TRUE(dialog.has_value()) << "no dialog; the program said: " << program.output();
        EXPECT_TRUE(testing::ask_to_close(dialog->id));
        ASSERT_EQ(program.wait_for_end(k_program_wait_seconds), EXIT_FAILURE) << program.output();
        std::string const failure = "Failed to setup app: Cannot get the database key: the credential store is "
                                    "locked or cannot be reached\n";
        std::string const advice = std::string { c.missing }
            + "TAVRIN Mail keeps its database key and account passwords in the desktop keyring, a Secret Service on "
              "the D-Bus session bus. A desktop session provides one; without one (over SSH, in a container), "
              "README.md, section \"Developer tool\", shows how to start a session bus with a keyring on it.\n";
        EXPECT_NE(program.output().find(failure + advice), std::string::npos) << program.output();
    }
}

} // namespace
} // namespace tavrin::shell
