// scripts/package refuses, before it builds the program, to sign a release
// whose --base-url every installation would refuse: on another host than
// the build's update endpoint, with a user name, a password or a fragment,
// or a port the client cannot read. It judges the address with the
// updater's own rule (tavrin-release-url-check). It runs from a copy in a
// folder of the test's own, with a cmake on PATH that notes its calls,
// writes the version header a configuration writes and "builds" the check
// program by copying this build's, so no build folder of the project is
// touched.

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
        { "an endpoint the program refuses", "https://updates.example.org/releases",
            "-DTAVRIN_UPDATE_ENDPOINT=http://updates.example.org/releases/latest.json", std::nullopt, true },
    };
    for (auto const& c : cases) {
        test_folders::TempFolder const root { "tavrin-package-script" };
        fs::create_directories(root.path() / "scripts");
        fs::copy_file(fs::path { TAVRIN_SOURCE_DIR } / "scripts/package", root.path() / "scripts/package");
        std::ofstream { root.path() / "CMakePresets.json" }
            << R"({"version": 6, "configurePresets": [{"name": "p", "binaryDir": "${sourceDir}/build/p"}]})";
        if (c.cached) {
            fs::create_directories(root.path() / "build/p");
            std::ofstream { root.path() / "build/p/CMakeCache.txt" }
                << "CMAKE_BUILD_TYPE:STRING=Release\nTAVRIN_UPDATE_ENDPOINT:STRING=" << *c.cached << "\n";
        }
        std::ofstream { root.path() / "minisign.key" } << "a key\n";
        fs::create_directories(root.path() / "tools");
        std::ofstream { root.path() / "tools/cmake" }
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
        fs::permissions(root.path() / "tools/cmake", fs::perms::owner_all);

        std::vector<std::string> argv { "bash", (root.path() / "scripts/package").string(), "--preset", "p",
            "--sign-key", (root.path() / "minisign.key").string(), "--base-url", c.base_url };
        if (c.given) {
            argv.push_back(*c.given);
        }
        auto const log = root.path() / "output";
        pid_t const pid = testing::start_program(argv,
            { { "PATH", (root.path() / "tools").string() + ":" + std::getenv("PATH") },
                { "TAVRIN_URL_CHECK", TAVRIN_RELEASE_URL_CHECK } },
            log);
        ASSERT_GT(pid, 0);
        int const status = testing::wait_for_exit(pid);
        auto const output = read_file(log);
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

} // namespace
} // namespace tavrin::updates
