// scripts/package's checks of its arguments, made before it builds the
// program: it refuses to sign a release whose --base-url every installation
// would refuse (on another host than the build's update endpoint, with a
// user name, a password or a fragment, or a port the client cannot read or
// port 0), or whose package name would go into a query,
// judged by the updater's own rule (tavrin-release-url-check), and reads the
// key file from the folder it was called in. It runs from a copy in a folder
// of the test's own, with a cmake on PATH that notes its calls, writes the
// version header a configuration writes and "builds" the check program by
// copying this build's, so no build folder of the project is touched.

#include "published_release.h"
#include "setup_program.h"
#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace tavrin::updates {
namespace {

namespace fs = std::filesystem;
using testing::published::read_file;

// A project folder holding the script, one configure preset `p` and a cmake
// that notes its calls (in cmake-calls): configuring writes the version
// header, building the check program copies this build's, any other build
// fails.
void make_project(fs::path const& root)
{
    fs::create_directories(root / "scripts");
    fs::copy_file(fs::path { TAVRIN_SOURCE_DIR } / "scripts/package", root / "scripts/package");
    std::ofstream { root / "CMakePresets.json" }
        << R"({"version": 6, "configurePresets": [{"name": "p", "binaryDir": "${sourceDir}/build/p"}]})";
    fs::create_directories(root / "tools");
    std::ofstream { root / "tools/cmake" }
        << "#!/bin/sh\nroot=$(dirname \"$0\")/..\necho \"$*\" >>\"$root/cmake-calls\"\n"
           "case $* in\n"
           "  '--preset '*)\n"
           "    mkdir -p \"$root/build/p/generated/version\"\n"
           "    echo 'inline constexpr std::string_view k_text = \"1.2.3\";' "
           ">\"$root/build/p/generated/version/tavrin_version.h\" ;;\n"
           "  *'--target tavrin-release-url-check'*)\n"
           "    mkdir -p \"$root/build/p/src/app\" && cp \"$TAVRIN_URL_CHECK\" \"$root/build/p/src/app/\" ;;\n"
           "  *) exit 1 ;;\n"
           "esac\n";
    fs::permissions(root / "tools/cmake", fs::perms::owner_all);
}

struct Ran {
    int status;
    std::string output;
};

// The project's script with `arguments`, called in `folder`.
Ran run_package(fs::path const& root, fs::path const& folder, std::vector<std::string> const& arguments)
{
    std::vector<std::string> argv { "bash", "-c", R"(cd "$0" && exec bash "$@")", folder.string(),
        (root / "scripts/package").string(), "--preset", "p" };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto const log = root / "output";
    pid_t const pid = testing::start_program(argv,
        { { "PATH", (root / "tools").string() + ":" + std::getenv("PATH") },
            { "TAVRIN_URL_CHECK", TAVRIN_RELEASE_URL_CHECK } },
        log);
    if (pid <= 0) {
        return { -1, "the script could not be started" };
    }
    int const status = testing::wait_for_exit(pid);
    return { status, read_file(log) };
}

TEST(PackageScript, RefusesABaseUrlEveryInstallationWouldRefuse)
{
    std::string const endpoint = "https://updates.example.org/releases/latest.json";
    struct Case {
        std::string_view name;
        std::string base_url;
        std::optional<std::string> given; // the -D setting
        std::optional<std::string> cached; // the build folder's TAVRIN_UPDATE_ENDPOINT
        bool refused;
    } const cases[] = {
        { "another host", "https://cdn.example.org/releases", "-DTAVRIN_UPDATE_ENDPOINT=" + endpoint, std::nullopt,
            true },
        { "the host in capitals, another port and path", "https://Updates.Example.ORG:8443/pkg",
            "-DTAVRIN_UPDATE_ENDPOINT=" + endpoint, std::nullopt, false },
        { "a setting with its type", "https://cdn.example.org/releases", "-DTAVRIN_UPDATE_ENDPOINT:STRING=" + endpoint,
            std::nullopt, true },
        { "a sub-domain is another host", "https://www.updates.example.org/releases",
            "-DTAVRIN_UPDATE_ENDPOINT=" + endpoint, std::nullopt, true },
        { "the endpoint kept by the build folder", "https://cdn.example.org/releases", std::nullopt, endpoint, true },
        { "the endpoint given before the one kept", "https://updates.example.org/releases",
            "-DTAVRIN_UPDATE_ENDPOINT=" + endpoint, "https://cdn.example.org/releases/latest.json", false },
        { "no endpoint at all", "https://cdn.example.org/releases", std::nullopt, std::nullopt, false },
        // The rest of the updater's rule, with or without an endpoint.
        { "a user name", "https://publisher@updates.example.org/releases", "-DTAVRIN_UPDATE_ENDPOINT=" + endpoint,
            std::nullopt, true },
        { "a password", "https://:secret@updates.example.org/releases", std::nullopt, std::nullopt, true },
        { "a fragment", "https://updates.example.org/releases#latest", "-DTAVRIN_UPDATE_ENDPOINT=" + endpoint,
            std::nullopt, true },
        { "an empty fragment", "https://updates.example.org/releases#", std::nullopt, std::nullopt, true },
        { "a port past 65535", "https://updates.example.org:99999/releases", "-DTAVRIN_UPDATE_ENDPOINT=" + endpoint,
            std::nullopt, true },
        { "port 0", "https://updates.example.org:0/releases", "-DTAVRIN_UPDATE_ENDPOINT=" + endpoint, std::nullopt,
            true },
        { "port 0 without an endpoint", "https://updates.example.org:0/releases", std::nullopt, std::nullopt, true },
        // The package's name would go into the query.
        { "a query", "https://updates.example.org/releases?x=", "-DTAVRIN_UPDATE_ENDPOINT=" + endpoint, std::nullopt,
            true },
        { "an empty query", "https://updates.example.org/releases?", std::nullopt, std::nullopt, true },
        { "an endpoint the program refuses", "https://updates.example.org/releases",
            "-DTAVRIN_UPDATE_ENDPOINT=http://updates.example.org/releases/latest.json", std::nullopt, true },
    };
    for (auto const& c : cases) {
        test_folders::TempFolder const root { "tavrin-package-script" };
        make_project(root.path());
        if (c.cached) {
            fs::create_directories(root.path() / "build/p");
            std::ofstream { root.path() / "build/p/CMakeCache.txt" }
                << "CMAKE_BUILD_TYPE:STRING=Release\nTAVRIN_UPDATE_ENDPOINT:STRING=" << *c.cached << "\n";
        }
        std::ofstream { root.path() / "minisign.key" } << "a key\n";

        std::vector<std::string> arguments { "--sign-key", (root.path() / "minisign.key").string(), "--base-url",
            c.base_url };
        if (c.given) {
            arguments.push_back(*c.given);
        }
        auto const [status, output] = run_package(root.path(), root.path(), arguments);
        auto const refusal = "package: --base-url " + c.base_url + ": the ";
        auto const program_built = read_file(root.path() / "cmake-calls").find("--target tavrin_mail");
        if (c.refused) {
            EXPECT_EQ(status, 2) << c.name << ": " << output;
            EXPECT_NE(output.find(refusal), std::string::npos) << c.name << ": " << output;
            EXPECT_NE(output.find("updates.example.org"), std::string::npos) << c.name << ": " << output;
            EXPECT_EQ(program_built, std::string::npos) << c.name << ": the program's build began";
        } else {
            EXPECT_EQ(output.find(refusal), std::string::npos) << c.name << ": " << output;
            EXPECT_NE(program_built, std::string::npos) << c.name << ": the program's build did not begin; " << output;
        }
    }
}

// `--sign-key minisign.key` names the key in the caller's folder, as the
// $(base64 -w0 minisign.pub) beside it in the same command line does; the
// project's folder, where the script works, is not where it is looked for.
TEST(PackageScript, ReadsTheKeyFromTheCallersFolder)
{
    struct Case {
        std::string_view name;
        bool key_in_callers_folder;
        bool key_in_project;
        bool read;
    } const cases[] = {
        { "the key in the caller's folder", true, false, true },
        { "a key of that name only in the project", false, true, false },
    };
    for (auto const& c : cases) {
        test_folders::TempFolder const root { "tavrin-package-script" };
        test_folders::TempFolder const caller { "tavrin-package-caller" };
        make_project(root.path());
        if (c.key_in_callers_folder) {
            std::ofstream { caller.path() / "minisign.key" } << "a key\n";
        }
        if (c.key_in_project) {
            std::ofstream { root.path() / "minisign.key" } << "a key\n";
        }
        auto const [status, output] = run_package(root.path(), caller.path(),
            { "--sign-key", "minisign.key", "--base-url", "https://updates.example.org/releases" });
        auto const unreadable = "package: cannot read the key";
        if (c.read) {
            EXPECT_EQ(output.find(unreadable), std::string::npos) << c.name << ": " << output;
            EXPECT_TRUE(fs::exists(root.path() / "cmake-calls")) << c.name << ": the build did not begin; " << output;
        } else {
            EXPECT_EQ(status, 2) << c.name << ": " << output;
            EXPECT_NE(output.find(unreadable + std::string { " " } + (caller.path() / "minisign.key").string()),
                std::string::npos)
                << c.name << ": " << output;
            EXPECT_FALSE(fs::exists(root.path() / "cmake-calls")) << c.name << ": the build began";
        }
    }
}

} // namespace
} // namespace tavrin::updates
