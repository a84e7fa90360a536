// scripts/package refuses, before it builds anything, to sign a release
// whose --base-url is on another host than the build's update endpoint:
// every installation would refuse its package. It runs from a copy in a
// folder of the test's own, with a cmake on PATH that only notes its call,
// so no build folder of the project is touched.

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

TEST(PackageScript, RefusesABaseUrlOnAnotherHostThanTheUpdateEndpoint)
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
            << "#!/bin/sh\necho \"$*\" >>\"$(dirname \"$0\")/../cmake-calls\"\n"
               "exit 1\n";
        fs::permissions(root.path() / "tools/cmake", fs::perms::owner_all);

        std::vector<std::string> argv { "bash", (root.path() / "scripts/package").string(), "--preset", "p",
            "--sign-key", (root.path() / "minisign.key").string(), "--base-url", c.base_url };
        if (c.given) {
            argv.push_back(*c.given);
        }
        auto const log = root.path() / "output";
        pid_t const pid = testing::start_program(
            argv, { { "PATH", (root.path() / "tools").string() + ":" + std::getenv("PATH") } }, log);
        ASSERT_GT(pid, 0);
        int const status = testing::wait_for_exit(pid);
        auto const output = read_file(log);
        auto const refusal = "package: --base-url is on ";
        if (c.refused) {
            EXPECT_EQ(status, 2) << c.name << ": " << output;
            EXPECT_NE(output.find(refusal), std::string::npos) << c.name << ": " << output;
            EXPECT_NE(output.find("updates.example.org"), std::string::npos) << c.name << ": " << output;
            EXPECT_FALSE(fs::exists(root.path() / "cmake-calls")) << c.name << ": the build began";
        } else {
            EXPECT_EQ(output.find(refusal), std::string::npos) << c.name << ": " << output;
            EXPECT_TRUE(fs::exists(root.path() / "cmake-calls")) << c.name << ": the build did not begin; " << output;
        }
    }
}

} // namespace
} // namespace tavrin::updates
