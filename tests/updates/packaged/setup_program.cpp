#include "setup_program.h"

#include "published_release.h"
#include "support/process_tag.h"
#include "support/signing.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <thread>

namespace tavrin::updates::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TestPackage package_in(std::string_view folder)
{
    TestPackage package;
    fs::path const where = fs::path { TAVRIN_TEST_PACKAGES_DIR } / folder;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator(where, error)) {
        auto const name = entry.path().filename().string();
        constexpr std::string_view prefix = "tavrin-mail-";
        constexpr std::string_view suffix = "-linux-x86_64.run";
        if (name.starts_with(prefix) && name.ends_with(suffix)) {
            package.file = entry.path();
            package.version = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        }
    }
    if (package.file.empty()) {
        ADD_FAILURE() << "no test package in " << where << ": the test fixture build-test-packages did not run";
    }
    if (fs::exists(where / "latest.json")) {
        package.manifest = where / "latest.json";
    }
    return package;
}

void write_file(fs::path const& path, std::string_view bytes)
{
    std::ofstream { path, std::ios::binary } << bytes;
}

std::string sha256_hex(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1) {
        ADD_FAILURE() << "no SHA-256";
    }
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view value)
{
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

} // namespace

TestPackage scripted_package(fs::path const& folder, std::string const& version, std::string const& program)
{
    auto const tree = folder / ("tree-" + version);
    fs::remove_all(tree);
    fs::create_directories(tree / "icons");
    write_file(tree / "tavrin-mail", "#!/bin/sh\n" + program + "\n");
    write_file(tree / "package-kind", "run\n");
    write_file(tree / "requirements", "");
    write_file(
        tree / "dev.tavrin.mail.desktop", "[Desktop Entry]\nType=Application\nName=TAVRIN Mail\nExec=tavrin-mail\n");
    for (auto const* icon : { "32x32.png", "128x128.png", "256x256.png" }) {
        write_file(tree / "icons" / icon, icon);
    }
    fs::permissions(tree,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec);

    auto const payload = folder / ("payload-" + version + ".tar.xz");
    EXPECT_TRUE(run_program({ "sh", "-c",
        "tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -C \"$1\" -cf - . | xz -c >\"$2\"", "sh",
        tree.string(), payload.string() }))
        << "tar or xz failed";
    auto const bytes = published::read_file(payload);
    auto script = published::read_file(fs::path { TAVRIN_SOURCE_DIR } / "scripts/setup-program.sh.in");
    replace_all(script, "@VERSION@", version);
    replace_all(script, "@PAYLOAD_BYTES@", std::to_string(bytes.size()));
    replace_all(script, "@PAYLOAD_SHA256@", sha256_hex(bytes));

    TestPackage package { version, folder / ("tavrin-mail-" + version + "-linux-x86_64.run"), {} };
    write_file(package.file, script + bytes);
    fs::remove_all(tree);
    fs::remove(payload);
    return package;
}

TestPackage current_package()
{
    return package_in("current");
}

TestPackage next_package()
{
    return package_in("next");
}

TemporaryHome::TemporaryHome(std::string const& label)
    : m_path(fs::temp_directory_path() / ("tavrin-home-" + test_names::process_tag() + "-" + label))
{
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

TemporaryHome::~TemporaryHome()
{
    kill_processes_under(m_path);
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::string TemporaryHome::current() const
{
    std::error_code error;
    auto const target = fs::read_symlink(lib_root() / "current", error);
    return error ? std::string {} : target.string();
}

EnvironmentChanges TemporaryHome::environment() const
{
    return { { "HOME", m_path.string() }, { "XDG_DATA_HOME", data_home().string() },
        { "XDG_CACHE_HOME", cache_home().string() } };
}

Ran run_setup(fs::path const& package, std::vector<std::string> const& arguments, EnvironmentChanges const& changes)
{
    auto const log = fs::temp_directory_path() / ("tavrin-setup-run-" + test_names::process_tag() + ".log");
    fs::remove(log);
    std::vector<std::string> argv { "sh", package.string() };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Ran ran;
    pid_t const pid = start_program(argv, changes, log);
    if (pid < 0) {
        ADD_FAILURE() << "cannot run sh";
        return ran;
    }
    ran.status = wait_for_exit(pid);
    ran.output = published::read_file(log);
    fs::remove(log);
    return ran;
}

pid_t start_child(std::vector<std::string> const& argv, EnvironmentChanges const& changes, fs::path const& log)
{
    pid_t const pid = start_program(argv, changes, log);
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << argv.front();
    }
    return pid;
}

std::optional<pid_t> wait_for_process(fs::path const& executable, std::chrono::seconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    do {
        for (auto const& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            auto const exe = fs::read_symlink(entry.path() / "exe", error);
            if (error || exe != executable) {
                continue;
            }
            auto const pid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
            if (process_runs(pid)) {
                return pid;
            }
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

bool process_runs(pid_t pid)
{
    auto const status = published::read_file("/proc/" + std::to_string(pid) + "/status");
    auto const at = status.find("State:");
    if (at == std::string::npos) {
        return false;
    }
    auto const state = status.find_first_not_of(" \t", at + 6);
    return state != std::string::npos && status[state] != 'Z';
}

void kill_processes_under(fs::path const& folder)
{
    auto const prefix = folder.string() + "/";
    auto const deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        bool any = false;
        for (auto const& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            auto const exe = fs::read_symlink(entry.path() / "exe", error).string();
            if (error || !exe.starts_with(prefix)) {
                continue;
            }
            auto const pid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
            if (!process_runs(pid)) {
                continue;
            }
            any = true;
            ::kill(pid, SIGKILL);
        }
        if (!any || std::chrono::steady_clock::now() > deadline) {
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
}

} // namespace tavrin::updates::testing
