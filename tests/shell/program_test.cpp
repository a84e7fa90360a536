// The real program, started as a process: driven from outside through the
// automation driver, and stopped at start-up by an unusable data folder.

#include "core/desktop/folder_lock.h"
#include "program_process.h"
#include "support/process_tag.h"
#include "support/webdriver_client.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;

char const* required_env(char const* name, char const* what)
{
    char const* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << name << " is not set: start the test services (tests/servers/start-all) for " << what;
        return nullptr;
    }
    return value;
}

fs::path fresh_folder(std::string const& name)
{
    fs::path const folder = fs::temp_directory_path() / (name + "-" + test_names::process_tag());
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(Program, StartsUnderAutomationAndItsPageAnswersCommands)
{
    if (required_env("DISPLAY", "the virtual display") == nullptr
        || required_env("DBUS_SESSION_BUS_ADDRESS", "the private Secret Service") == nullptr) {
        return;
    }
    // A first start on a fresh profile: the data folder is empty.
    fs::path const profile = fresh_folder("tavrin-program-test");
    setenv("XDG_DATA_HOME", profile.c_str(), 1);
    setenv("XDG_CACHE_HOME", (profile / "cache").c_str(), 1);

    auto driver = testing::WebDriver::start();
    ASSERT_TRUE(driver.has_value()) << driver.error();
    auto session = driver->new_session(TAVRIN_MAIL_EXE, { "--automation" });
    ASSERT_TRUE(session.has_value()) << session.error();

    auto page = driver->execute_async(*session, R"(
        const started = () => !!document.querySelector('.app .sidebar');
        const wait = () => started() ? done({ title: document.title, inShell: !!window.__tavrinHost })
                                     : setTimeout(wait, 50);
        wait();)");
    ASSERT_TRUE(page.has_value()) << page.error();
    EXPECT_EQ(*page, (nlohmann::json { { "title", "TAVRIN/mail" }, { "inShell", true } }));

    auto account = driver->execute_async(*session, R"(
        window.__tavrinHost.invoke('current_account', {}).then(
            (value) => done({ answered: value }), (text) => done({ refused: text }));)");
    ASSERT_TRUE(account.has_value()) << account.error();
    EXPECT_EQ(*account, (nlohmann::json { { "answered", nullptr } })) << "no account is saved in a fresh profile";

    // The page's own start-up calls were answered before that one: with no
    // account it stays in its demo inbox, though its store is the desktop's.
    auto demo = driver->execute_async(*session, R"(
        const text = (selector) => document.querySelector(selector)?.textContent ?? null;
        done([text('.statusbar .statustext'), text('.statusbar .where'), text('.sidebar .view.current .count'),
              text('.tabcount'), text('.readersubject')]);)");
    ASSERT_TRUE(demo.has_value()) << demo.error();
    EXPECT_EQ(*demo,
        (nlohmann::json { "Synthetic demo · no account connected", "Encrypted desktop store", "36", "18 conversations",
            "A calmer space for your inbox" }));
    EXPECT_TRUE(fs::exists(profile / "dev.tavrin.mail" / "mail.db"));

    auto png = driver->screenshot_png(*session);
    ASSERT_TRUE(png.has_value()) << png.error();
    ASSERT_GT(png->size(), 1000U);
    EXPECT_EQ(png->substr(1, 3), "PNG");
    fs::path const shot = profile / "program-screenshot.png";
    std::ofstream(shot, std::ios::binary) << *png;
    std::cout << "screenshot: " << shot << "\n";

    driver->delete_session(*session);
}

struct Ended {
    std::optional<int> status;
    std::string stderr_text;
    bool showed_dialog = false;
};

// Runs the program to its end with `changes` applied to this environment
// (an empty value removes the variable). A start-up failure dialog it shows
// is closed, as a user would.
Ended run_program(updates::testing::EnvironmentChanges const& changes, fs::path const& output)
{
    fs::remove(output);
    testing::ProgramProcess program(changes, output);
    Ended ended;
    if (program.pid() <= 0) {
        ended.stderr_text = "cannot start " TAVRIN_MAIL_EXE;
        return ended;
    }
    if (auto const dialog = program.wait_for_window("TAVRIN Mail", testing::k_program_wait_seconds)) {
        ended.showed_dialog = true;
        testing::ask_to_close(dialog->id);
    }
    ended.status = program.wait_for_end(testing::k_program_wait_seconds);
    ended.stderr_text = program.output();
    return ended;
}

TEST(Program, StartFailuresEndTheProcessWithTheirMessage)
{
    if (required_env("DISPLAY", "the virtual display") == nullptr) {
        return;
    }
    // The data folder would have to be created inside a regular file.
    fs::path const folder = fresh_folder("tavrin-unusable");
    fs::path const blocker = folder / "not-a-folder";
    std::ofstream(blocker) << "x";
    std::string const cache = (folder / "cache").string();
    // A data folder another process has open, as tavrin-headless would.
    fs::path const held_home = folder / "held";
    fs::create_directories(held_home / "dev.tavrin.mail");
    auto const held = core::FolderLock::take(held_home / "dev.tavrin.mail");
    ASSERT_TRUE(held.has_value()) << held.error().text;

    // A failed setup hook is also shown on screen; without a display there
    // is no screen, and the hook never runs.
    const struct {
        char const* name;
        updates::testing::EnvironmentChanges changes;
        int status;
        std::string message;
        bool dialog;
    } cases[] = {
        { "unusable data folder", { { "XDG_DATA_HOME", blocker.string() }, { "XDG_CACHE_HOME", cache } }, EXIT_FAILURE,
            "Failed to setup app: ", true },
        { "no display to open the window on",
            { { "DISPLAY", "" }, { "WAYLAND_DISPLAY", "" }, { "XDG_DATA_HOME", (folder / "data").string() },
                { "XDG_CACHE_HOME", cache } },
            101, "Desktop startup failed: ", false },
        { "data folder held by another process",
            { { "XDG_DATA_HOME", held_home.string() }, { "XDG_CACHE_HOME", cache } }, EXIT_FAILURE,
            "Failed to setup app: TAVRIN Mail is already running with this data folder: "
                + (held_home / "dev.tavrin.mail").string(),
            true },
    };
    fs::path const output = folder / "output";
    for (auto const& c : cases) {
        Ended const ended = run_program(c.changes, output);
        EXPECT_EQ(ended.status, c.status) << c.name << ": " << ended.stderr_text;
        EXPECT_NE(ended.stderr_text.find(c.message), std::string::npos) << c.name << ": " << ended.stderr_text;
        EXPECT_EQ(ended.showed_dialog, c.dialog) << c.name;
    }
    // The hook's own text names the folder it could not make.
    EXPECT_NE(run_program(cases[0].changes, output).stderr_text.find(blocker.string()), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "data")) << "no data folder is made when there is no window to show";
    EXPECT_FALSE(fs::exists(held_home / "dev.tavrin.mail" / "mail.db")) << "the refused start made a database";
}

} // namespace
} // namespace tavrin::shell
