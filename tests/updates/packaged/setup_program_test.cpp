// The per-user setup program on its own, in a temporary home: the real
// packages scripts/package wrote for two versions of the program,
// installed by hand, upgraded, refused when damaged, and an update that
// fails and starts the installed version again.

#include "published_release.h"
#include "setup_program.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace tavrin::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Ran;
using testing::TemporaryHome;
using testing::published::read_file;

// A copy of `package` in `folder` with `damage` done to its bytes.
fs::path damaged_copy(fs::path const& package, fs::path const& folder, void (*damage)(std::string&))
{
    auto bytes = read_file(package);
    damage(bytes);
    auto const copy = folder / package.filename();
    std::ofstream { copy, std::ios::binary } << bytes;
    return copy;
}

void flip_a_payload_byte(std::string& bytes)
{
    auto& byte = bytes[bytes.size() - 4096];
    byte = static_cast<char>(byte ^ 0x20);
}

void cut_the_end(std::string& bytes)
{
    bytes.resize(bytes.size() - 1000);
}

std::vector<std::string> version_folders(TemporaryHome const& home)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(home.lib_root())) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

TEST(SetupProgram, InstallsByHandForTheUserAlone)
{
    auto const package = testing::current_package();
    ASSERT_FALSE(package.file.empty());
    // A home whose path needs quoting in the desktop entry and in the shell.
    for (std::string const label : { "plain", "with space and $sign" }) {
        TemporaryHome const home { label };
        auto const ran = testing::run_setup(package.file, {}, home.environment());
        ASSERT_EQ(ran.status, 0) << label << ": " << ran.output;
        EXPECT_NE(ran.output.find("Start it from your applications menu"), std::string::npos) << ran.output;

        EXPECT_EQ(home.current(), package.version) << label;
        auto const installed = home.lib_root() / package.version;
        struct stat program {};
        ASSERT_EQ(::stat((installed / "tavrin-mail").c_str(), &program), 0) << label;
        EXPECT_EQ(program.st_mode & 0777, 0755U) << label;
        EXPECT_EQ(read_file(installed / "package-kind"), "run\n") << label;
        EXPECT_EQ(fs::read_symlink(home.bin_link()), home.lib_root() / "current" / "tavrin-mail") << label;
        EXPECT_EQ(fs::canonical(home.bin_link()), installed / "tavrin-mail") << label;

        auto const entry = read_file(home.data_home() / "applications/dev.tavrin.mail.desktop");
        // Quoted when the path needs it: "$" escaped for the command line,
        // and that backslash escaped again for the entry's text.
        auto const link = home.bin_link().string();
        std::string quoted;
        for (char const c : link) {
            quoted += c == '$' ? std::string { "\\\\$" } : std::string(1, c);
        }
        auto const exec = label == "plain" ? "Exec=" + link + "\n" : "Exec=\"" + quoted + "\"\n";
        EXPECT_NE(entry.find(exec), std::string::npos) << exec << " in\n" << entry;
        EXPECT_NE(entry.find("Icon=dev.tavrin.mail\n"), std::string::npos) << entry;
        for (auto const& [size, source] : { std::pair { "32x32", "32x32.png" }, std::pair { "128x128", "128x128.png" },
                 std::pair { "256x256", "128x128@2x.png" } }) {
            auto const icon = home.data_home() / "icons/hicolor" / size / "apps/dev.tavrin.mail.png";
            EXPECT_EQ(read_file(icon), read_file(fs::path { TAVRIN_SOURCE_DIR } / "config/icons" / source))
                << label << " " << size;
        }
        EXPECT_EQ(version_folders(home), (std::vector<std::string> { package.version, "current" }))
            << label << ": nothing of the installation is left over";
        EXPECT_FALSE(fs::exists(home.app_data())) << "the setup program made the data folder";
    }
}

TEST(SetupProgram, UpgradeKeepsThePreviousVersionAndTheMailData)
{
    auto const current = testing::current_package();
    auto const next = testing::next_package();
    ASSERT_FALSE(current.file.empty() || next.file.empty());
    TemporaryHome const home { "upgrade" };
    ASSERT_EQ(testing::run_setup(current.file, { "--passive" }, home.environment()).status, 0);
    // An older version left from before, and a folder that is not ours.
    fs::create_directories(home.lib_root() / "0.0.9");
    std::ofstream { home.lib_root() / "0.0.9" / "tavrin-mail" } << "old";
    fs::create_directories(home.lib_root() / "notes");
    fs::create_directories(home.app_data());
    std::ofstream { home.app_data() / "mail.db", std::ios::binary } << std::string(4096, '\x5a');

    auto const ran = testing::run_setup(next.file, { "--passive" }, home.environment());
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_NE(ran.output.find("TAVRIN Mail " + next.version + " is installed."), std::string::npos) << ran.output;
    EXPECT_EQ(home.current(), next.version);
    EXPECT_EQ(fs::canonical(home.bin_link()), home.lib_root() / next.version / "tavrin-mail");
    EXPECT_EQ(version_folders(home), (std::vector<std::string> { current.version, next.version, "current", "notes" }));
    EXPECT_EQ(read_file(home.app_data() / "mail.db"), std::string(4096, '\x5a'));

    // By hand, an older package installs as well; the version it replaces
    // is the one kept for a rollback.
    ASSERT_EQ(testing::run_setup(current.file, { "--passive" }, home.environment()).status, 0);
    EXPECT_EQ(home.current(), current.version);
    EXPECT_EQ(version_folders(home), (std::vector<std::string> { current.version, next.version, "current", "notes" }));
}

TEST(SetupProgram, ADamagedPackageIsRefusedAndCurrentStays)
{
    auto const current = testing::current_package();
    auto const next = testing::next_package();
    ASSERT_FALSE(current.file.empty() || next.file.empty());
    struct Case {
        std::string_view name;
        void (*damage)(std::string&);
    } const cases[] = { { "a payload byte changed", flip_a_payload_byte }, { "the end cut off", cut_the_end } };
    for (auto const& c : cases) {
        TemporaryHome const home { "damaged" };
        ASSERT_EQ(testing::run_setup(current.file, { "--passive" }, home.environment()).status, 0);
        auto const damaged = damaged_copy(next.file, home.path(), c.damage);
        auto const ran = testing::run_setup(damaged, { "--passive" }, home.environment());
        EXPECT_EQ(ran.status, 1) << c.name;
        EXPECT_NE(ran.output.find("the package is damaged"), std::string::npos) << c.name << ": " << ran.output;
        EXPECT_EQ(home.current(), current.version) << c.name;
        EXPECT_EQ(version_folders(home), (std::vector<std::string> { current.version, "current" })) << c.name;
    }
}

TEST(SetupProgram, AFailedUpdateStartsTheInstalledVersionAgain)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "start the test services: the program opens its window";
    auto const current = testing::current_package();
    auto const next = testing::next_package();
    ASSERT_FALSE(current.file.empty() || next.file.empty());

    struct Case {
        std::string_view name;
        bool damaged;
        bool library_missing;
        std::string_view logged;
    } const cases[] = {
        { "damaged package", true, false, "the package is damaged" },
        // The package of the library, as the package's own list names it.
        { "a system library missing", false, true, "not installed: libwebkit2gtk-4.1-0." },
    };
    for (auto const& c : cases) {
        TemporaryHome const home { "failed-update" };
        ASSERT_EQ(testing::run_setup(current.file, { "--passive" }, home.environment()).status, 0);
        auto environment = home.environment();
        if (c.library_missing) {
            // ldd as on a system without the web view's package.
            auto const tools = home.path() / "tools";
            fs::create_directories(tools);
            std::ofstream { tools / "ldd" }
                << "#!/bin/sh\n/usr/bin/ldd \"$@\" | "
                   "sed 's/^\\([[:space:]]*libwebkit2gtk-4.1.so.0\\) => .*/\\1 => not found/'\n";
            fs::permissions(tools / "ldd", fs::perms::owner_all);
            environment.emplace_back("PATH", tools.string() + ":" + std::getenv("PATH"));
        }
        auto const package = c.damaged ? damaged_copy(next.file, home.path(), flip_a_payload_byte) : next.file;

        // The program being replaced: ends once the update waits for it.
        auto const log = home.path() / "update.log";
        pid_t const running = testing::start_child({ "sleep", "600" }, {}, home.path() / "sleep.log");
        ASSERT_GT(running, 0);
        pid_t const update = testing::start_child(
            { "sh", package.string(), "--passive", "--update", "--after-pid", std::to_string(running) }, environment,
            log);
        ASSERT_GT(update, 0);
        ::kill(running, SIGTERM);
        ::waitpid(running, nullptr, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(update, &status, 0), update);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.name << ": " << read_file(log);

        auto const text = read_file(log);
        EXPECT_NE(text.find("Waiting for TAVRIN Mail (process " + std::to_string(running)), std::string::npos) << text;
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(home.current(), current.version) << c.name;
        EXPECT_FALSE(fs::exists(home.lib_root() / next.version)) << c.name;
        auto const restarted = testing::wait_for_process(home.lib_root() / current.version / "tavrin-mail", 60s);
        EXPECT_TRUE(restarted.has_value()) << c.name << ": the installed version was not started again; " << text;
    }
}

} // namespace
} // namespace tavrin::updates
