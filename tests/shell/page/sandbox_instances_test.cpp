// Removing the sandbox folders of this process must never touch those of
// another process or anything else in the shared runtime folder.

#include "shell/page/sandbox_instances.h"
#include "support/process_tag.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;

TEST(SandboxInstances, RemovesOnlyTheFoldersOfTheGivenProcess)
{
    fs::path const runtime = fs::temp_directory_path() / ("tavrin-instances-" + test_names::process_tag());
    fs::remove_all(runtime);
    fs::path const instances = runtime / ".flatpak";
    std::set<std::string> const ours { "webkit-4242-4", "webkit-4242-13" };
    std::set<std::string> const others {
        "webkit-42420-4", // another pid that starts with ours
        "webkit-424-4", // a pid ours starts with
        "webkit-4242-", // no counter
        "webkit-4242-4x", // not a counter
        "webkit-4242-7-extra", // not a counter
        "1234567", // an instance of a real sandboxed application
    };
    for (auto const& name : ours) {
        fs::create_directories(instances / name);
        std::ofstream(instances / name / "bwrapinfo.json") << "{}";
    }
    for (auto const& name : others) {
        fs::create_directories(instances / name);
    }
    std::ofstream(instances / "webkit-4242-9") << "a file, not a folder";

    EXPECT_EQ(remove_sandbox_instances(runtime, 4242), 2);

    std::set<std::string> left;
    for (auto const& entry : fs::directory_iterator(instances)) {
        left.insert(entry.path().filename().string());
    }
    std::set<std::string> expected = others;
    expected.insert("webkit-4242-9");
    EXPECT_EQ(left, expected);
    // A runtime folder without sandbox folders is not an error.
    EXPECT_EQ(remove_sandbox_instances(runtime / "none", 4242), 0);
    fs::remove_all(runtime);
}

} // namespace
} // namespace tavrin::shell
