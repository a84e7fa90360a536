// Whole self-updates, in a temporary home where the setup program has
// installed one version: the program driven through its page, and
// tavrin-headless in its default mode (its input left open), each check
// the test release server, download and stage the next version and
// install it. The old process ends with status 0, the setup program
// switches current and starts the new version, which keeps running; the
// mail database is byte for byte what it was.
//
// Prints the time from the install_update call to the new version's
// window being shown.

#include "headless_tool.h"
#include "published_release.h"
#include "setup_program.h"
#include "support/release_site.h"
#include "support/webdriver_client.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace tavrin::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::published::read_file;

constexpr auto k_limit = 60s;
constexpr std::string_view k_window_title = "TAVRIN/mail";

// The standard output of a shell command line (tests pass only their own
// ids and numbers into it).
std::string output_of(std::string const& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe { ::popen(command.c_str(), "r"), ::pclose };
    std::string text;
    if (!pipe) {
        return text;
    }
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
        text.append(buffer, got);
    }
    return text;
}

// Whether a window titled as ours, of process `pid`, is shown on the
// virtual display.
bool window_shown(pid_t pid)
{
    std::istringstream tree { output_of("xwininfo -root -tree 2>/dev/null") };
    std::string const title = "\"" + std::string { k_window_title } + "\"";
    for (std::string line; std::getline(tree, line);) {
        if (line.find(title) == std::string::npos) {
            continue;
        }
        std::istringstream fields { line };
        std::string id;
        fields >> id;
        if (id.rfind("0x", 0) != 0) {
            continue;
        }
        auto const owner = output_of("xprop -id " + id + " _NET_WM_PID 2>/dev/null");
        if (owner.find("= " + std::to_string(pid) + "\n") == std::string::npos) {
            continue;
        }
        if (output_of("xwininfo -id " + id + " 2>/dev/null").find("Map State: IsViewable") != std::string::npos) {
            return true;
        }
    }
    return false;
}

template<typename Condition> bool wait_until(Condition condition, std::chrono::seconds limit = k_limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The database's own files (the shared-memory index is rebuilt by every
// process that opens it, so it is not part of what is stored).
std::map<std::string, std::string> database_files(fs::path const& folder)
{
    std::map<std::string, std::string> files;
    for (auto const* name : { "mail.db", "mail.db-wal" }) {
        if (fs::exists(folder / name)) {
            files[name] = read_file(folder / name);
        }
    }
    return files;
}

// Once the setup program has seen the new version through its start and
// the new version reads the database (its index of the journal is
// mapped), the new version is stopped without a chance to write: what is
// on disk then is what the update and the new version's start left.
void expect_database_kept(
    testing::TemporaryHome const& home, pid_t new_program, std::map<std::string, std::string> const& database_before)
{
    auto const log = home.updates_folder() / "installer.log";
    EXPECT_TRUE(wait_until([&] { return read_file(log).find("has started.") != std::string::npos; })) << read_file(log);
    auto const maps = "/proc/" + std::to_string(new_program) + "/maps";
    EXPECT_TRUE(wait_until([&] { return read_file(maps).find("/mail.db-shm") != std::string::npos; }))
        << "the new version did not open the database";
    EXPECT_TRUE(testing::process_runs(new_program)) << "the new version did not keep running";
    ::kill(new_program, SIGKILL);
    ASSERT_TRUE(wait_until([&] { return !testing::process_runs(new_program); }));
    EXPECT_TRUE(database_files(home.app_data()) == database_before) << "the mail database changed";
}

char const* required_env(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << name << " is not set: start the test services (tests/servers/start-all)";
    }
    return value;
}

// What both journeys need: the test services, the two packages and a
// folder on the release server.
class SelfUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(required_env("DISPLAY") && required_env("DBUS_SESSION_BUS_ADDRESS")
            && required_env("TAVRIN_TEST_RELEASE_URL"));
        ASSERT_FALSE(current.file.empty() || next.file.empty() || next.manifest.empty());
    }

    testing::TestPackage const current = testing::current_package();
    testing::TestPackage const next = testing::next_package();
    testing::ReleaseSite const site;
};

TEST_F(SelfUpdate, TheInstalledProgramUpdatesItselfToTheNextVersion)
{
    testing::TemporaryHome const home { "self-update" };

    // The next version published as scripts/package wrote it, at this
    // site's address. Only its own kind's entry leads to the package, so
    // the update works only if the installed program knows its kind.
    auto const package_path = "pkg/" + next.file.filename().string();
    site.write(package_path, read_file(next.file));
    auto manifest = nlohmann::json::parse(read_file(next.manifest));
    ASSERT_EQ(manifest.at("version"), next.version);
    manifest["platforms"]["linux-x86_64-run"]["url"] = site.url(package_path);
    manifest["platforms"]["linux-x86_64"]["url"] = site.url("pkg/not-for-this-kind.run");
    site.write("releases/latest.json", manifest.dump());

    for (auto const& [name, value] : home.environment()) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ::setenv("TAVRIN_TEST_UPDATE_ENDPOINT", site.url("releases/latest.json").c_str(), 1);
    auto const installed = testing::run_setup(current.file, { "--passive" }, {});
    ASSERT_EQ(installed.status, 0) << installed.output;

    // The driver starts the installed program through a launcher that
    // keeps its exit status: the program is the launcher's child.
    auto const status_file = home.path() / "exit-status";
    auto const launcher = home.path() / "launch";
    std::ofstream { launcher } << "#!/bin/sh\n\"$HOME/.local/bin/tavrin-mail\" \"$@\"\necho $? >'"
                               << status_file.string() << ".partial' && mv '" << status_file.string() << ".partial' '"
                               << status_file.string() << "'\n";
    fs::permissions(launcher, fs::perms::owner_all);
    auto driver = shell::testing::WebDriver::start();
    ASSERT_TRUE(driver.has_value()) << driver.error();
    auto session = driver->new_session(launcher.string(), { "--automation" });
    ASSERT_TRUE(session.has_value()) << session.error();
    auto const old_program = testing::wait_for_process(home.lib_root() / current.version / "tavrin-mail", k_limit);
    ASSERT_TRUE(old_program.has_value());

    auto const checked = driver->execute_async(*session, R"(
        const host = () => window.__tavrinHost;
        const fail = (text) => done({ refused: text });
        const run = async () => {
          await host().invoke('save_draft', { outgoing: { to: 'ann@example.com', subject: 'Kept', body: 'Across updates.' } });
          const offer = await host().invoke('check_update', {});
          let progress = 0;
          const channel = new (host().Channel)((message) => { progress = message.downloaded; });
          const staged = await host().invoke('download_update', { version: offer.available.version, onProgress: channel });
          done({ offer, staged, progress });
        };
        const wait = () => host() ? run().catch(fail) : setTimeout(wait, 50);
        wait();)");
    ASSERT_TRUE(checked.has_value()) << checked.error();
    ASSERT_FALSE(checked->contains("refused")) << checked->dump();
    EXPECT_EQ(checked->at("offer"),
        (nlohmann::json { { "configured", true },
            { "available",
                { { "version", next.version }, { "notes", manifest.value("notes", nlohmann::json()) } } } }));
    EXPECT_TRUE(checked->at("staged").is_null());
    EXPECT_EQ(checked->at("progress"), fs::file_size(next.file));
    EXPECT_EQ(site.requests_for("pkg/not-for-this-kind.run"), 0U);
    auto const database_before = database_files(home.app_data());
    ASSERT_TRUE(database_before.contains("mail.db"));

    auto const asked = std::chrono::steady_clock::now();
    auto const install = driver->execute_async(*session,
        "window.__tavrinHost.invoke('install_update', { version: '" + next.version
            + "' }).then((value) => window.__answer = value, (text) => window.__answer = text); done(true);");
    ASSERT_TRUE(install.has_value()) << install.error();

    // The old process ends by itself, with status 0.
    ASSERT_TRUE(wait_until([&] { return fs::exists(status_file); })) << "the program did not end";
    EXPECT_EQ(read_file(status_file), "0\n");
    auto const new_executable = home.lib_root() / next.version / "tavrin-mail";
    auto const new_program = testing::wait_for_process(new_executable, k_limit);
    ASSERT_TRUE(new_program.has_value()) << "the new version was not started; the setup program's log:\n"
                                         << read_file(home.updates_folder() / "installer.log");
    ASSERT_TRUE(wait_until([&] { return window_shown(*new_program); })) << "the new version's window did not come up";
    auto const shown = std::chrono::steady_clock::now();
    std::cout << "install_update to the new version's window: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(shown - asked).count() << " ms\n";

    EXPECT_FALSE(testing::process_runs(*old_program));
    EXPECT_EQ(home.current(), next.version);
    EXPECT_EQ(fs::canonical(home.bin_link()), new_executable);
    EXPECT_TRUE(fs::exists(home.lib_root() / current.version / "tavrin-mail")) << "the previous version is kept";
    auto const log = read_file(home.updates_folder() / "installer.log");
    EXPECT_NE(log.find("TAVRIN Mail " + next.version + " is installed."), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(home.updates_folder() / "verified-package.bin"));

    expect_database_kept(home, *new_program, database_before);
    // The setup program removes its copy as it ends.
    EXPECT_TRUE(wait_until([&] {
        return std::ranges::none_of(fs::directory_iterator(home.updates_folder()),
            [](auto const& entry) { return entry.path().filename().string().starts_with("installer-"); });
    })) << "the installer copy was left";
    driver->delete_session(*session);
}

// Also with a HOME that ends in a slash and holds a backslash, from which
// every folder is found (no XDG variables): the setup program makes its
// paths with a doubled slash, the program its installer copy's without.
TEST_F(SelfUpdate, TheHeadlessToolInItsDefaultModeIsReplacedByTheNextVersion)
{
    struct Case {
        std::string label;
        bool odd_home;
    } const cases[] = {
        { "headless-update", false },
        { "headless-update-back\\slash", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        testing::TemporaryHome const home { c.label };
        auto environment = home.environment();
        if (c.odd_home) {
            environment = { { "HOME", home.path().string() + "/" }, { "XDG_DATA_HOME", "" }, { "XDG_CACHE_HOME", "" } };
        }
        auto const installed = testing::run_setup(current.file, { "--passive" }, environment);
        ASSERT_EQ(installed.status, 0) << installed.output;

        // The tool was installed by no package, so it takes the general entry.
        auto const package_path = "pkg/" + next.file.filename().string();
        site.write(package_path, read_file(next.file));
        auto manifest = nlohmann::json::parse(read_file(next.manifest));
        manifest["platforms"]["linux-x86_64"]["url"] = site.url(package_path);
        site.write("releases/latest.json", manifest.dump());

        environment.emplace_back("TAVRIN_TEST_UPDATE_ENDPOINT", site.url("releases/latest.json"));
        testing::HeadlessTool tool { TAVRIN_HEADLESS_PROGRAM, environment };
        tool.send(R"({"id":1,"command":"check_update"})");
        auto const checked = tool.next();
        ASSERT_TRUE(checked.has_value());
        ASSERT_EQ(checked->at("result").at("available").at("version"), next.version) << checked->dump();
        tool.send(
            R"({"id":2,"command":"download_update","args":{"version":")" + next.version + R"(","onProgress":{}}})");
        std::optional<nlohmann::json> line;
        while ((line = tool.next()) && line->contains("channel")) { }
        ASSERT_TRUE(line.has_value());
        ASSERT_EQ(line->dump(), R"({"id":2,"result":null})");
        auto const database_before = database_files(home.app_data());
        ASSERT_TRUE(database_before.contains("mail.db"));

        // The input stays open: the tool's main thread waits for another line.
        tool.send(R"({"id":3,"command":"install_update","args":{"version":")" + next.version + R"("}})");
        auto const status = tool.wait_for_end(k_limit);
        ASSERT_TRUE(status.has_value()) << "the tool did not end; the setup program's log:\n"
                                        << read_file(home.updates_folder() / "installer.log");
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(tool.next(), std::nullopt) << "a successful install_update is never answered";

        auto const new_executable = home.lib_root() / next.version / "tavrin-mail";
        auto const new_program = testing::wait_for_process(new_executable, k_limit);
        ASSERT_TRUE(new_program.has_value()) << "the new version was not started; the setup program's log:\n"
                                             << read_file(home.updates_folder() / "installer.log");
        EXPECT_FALSE(testing::process_runs(tool.pid()));
        expect_database_kept(home, *new_program, database_before);
        EXPECT_EQ(home.current(), next.version);
        EXPECT_TRUE(fs::exists(home.lib_root() / current.version / "tavrin-mail")) << "the previous version is kept";
        // The setup program removes its copy as it ends.
        EXPECT_TRUE(wait_until([&] {
            return std::ranges::none_of(fs::directory_iterator(home.updates_folder()),
                [](auto const& entry) { return entry.path().filename().string().starts_with("installer-"); });
        })) << "the installer copy was left";
    }
}

} // namespace
} // namespace tavrin::updates
