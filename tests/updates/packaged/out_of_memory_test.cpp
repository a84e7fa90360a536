// A package signed the legacy way is checked over its bytes, so the
// download must hold all of them. When memory has no room for that, the
// download fails with the staging text and the program goes on. Run on the
// headless tool of the test packages' build: optimised and without a
// sanitizer, so capping its address space (as a small machine or a limit
// set on the session would) makes its allocations fail as they would for
// a user.

#include "headless_tool.h"
#include "support/release_site.h"
#include "support/signing.h"
#include "support/temp_folder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace tavrin::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t k_mebibyte = std::uint64_t { 1 } << 20;
constexpr std::uint64_t k_package_mebibytes = 192;
// The room left above what the tool has mapped once it is idle: far more
// than a download needs besides the package, far less than the package.
constexpr std::uint64_t k_headroom_mebibytes = 128;
constexpr std::string_view k_version = "9.0.0";

// The tool's mapped size (VmSize), in bytes; nothing when it cannot be read.
std::optional<std::uint64_t> mapped_bytes(pid_t pid)
{
    std::ifstream status { "/proc/" + std::to_string(pid) + "/status" };
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) {
            return std::stoull(line.substr(7)) * 1024;
        }
    }
    return std::nullopt;
}

// Publishes a package of zeros of `mebibytes` MiB, signed the legacy way
// with the test-only key for `k_version`.
void publish_legacy(testing::ReleaseSite const& site, std::uint64_t mebibytes)
{
    fs::create_directories(site.file("pkg"));
    {
        std::ofstream out { site.file("pkg/large.bin"), std::ios::binary };
        std::vector<char> const piece(k_mebibyte, '\0');
        for (std::uint64_t written = 0; written < mebibytes; ++written) {
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
    }
    auto const signature = testing::sign(site.file("pkg/large.bin"), testing::test_key(),
        testing::version_comment(k_version), testing::SignatureForm::Legacy);
    site.write("releases/latest.json",
        nlohmann::json { { "version", k_version }, { "url", site.url("pkg/large.bin") }, { "signature", signature } }
            .dump());
}

TEST(OutOfMemory, ALegacyPackageMemoryCannotHoldIsAFailedDownloadAndTheProgramGoesOn)
{
    ASSERT_NE(std::getenv("TAVRIN_TEST_KEYRING_PASSWORD"), nullptr) << "start the test services first";
    fs::path const tool_program = fs::path { TAVRIN_TEST_PACKAGES_DIR } / "tavrin-headless";
    ASSERT_TRUE(fs::exists(tool_program)) << "the test fixture build-test-packages did not run";
    testing::ReleaseSite const site;
    publish_legacy(site, k_package_mebibytes);
    test_folders::TempFolder const home { "tavrin-out-of-memory" };

    testing::HeadlessTool tool { tool_program,
        { { "XDG_DATA_HOME", (home.path() / "data").string() }, { "XDG_CACHE_HOME", (home.path() / "cache").string() },
            { "TAVRIN_TEST_UPDATE_ENDPOINT", site.url("releases/latest.json") },
            // One malloc arena: a thread's first allocation would otherwise
            // reserve 64 MiB of address space for an arena of its own, and
            // the room left above the idle tool would hinge on which threads
            // run the download.
            { "MALLOC_ARENA_MAX", "1" } } };
    tool.send(R"({"id":1,"command":"check_update"})");
    auto const checked = tool.next();
    ASSERT_TRUE(checked.has_value());
    ASSERT_EQ(checked->at("result").at("available").at("version"), k_version) << checked->dump();

    auto const mapped = mapped_bytes(tool.pid());
    ASSERT_TRUE(mapped.has_value());
    rlimit const cap { *mapped + k_headroom_mebibytes * k_mebibyte, *mapped + k_headroom_mebibytes * k_mebibyte };
    ASSERT_EQ(::prlimit(tool.pid(), RLIMIT_AS, &cap, nullptr), 0);

    tool.send(R"({"id":2,"command":"download_update","args":{"version":"9.0.0","onProgress":{}}})");
    std::optional<nlohmann::json> line;
    while ((line = tool.next()) && line->contains("channel")) { }
    ASSERT_TRUE(line.has_value()) << "the tool ended during the download";
    EXPECT_EQ(*line, (nlohmann::json { { "id", 2 }, { "error", "Not enough space or permission to stage update." } }));

    // Still running, and still answering.
    tool.send(R"({"id":3,"command":"check_update"})");
    auto const again = tool.next();
    ASSERT_TRUE(again.has_value()) << "the tool ended after the download";
    EXPECT_EQ(again->at("id"), 3);
    EXPECT_TRUE(again->contains("result")) << again->dump();
    tool.close_input();
    EXPECT_EQ(tool.wait_for_end(60s), 0);
    auto const updates = home.path() / "cache/dev.tavrin.mail/updates";
    EXPECT_TRUE(fs::is_empty(updates)) << "the download left a file behind";
}

} // namespace
} // namespace tavrin::updates
