// tavrin-headless registers the updater as the program does: a test build
// asks the endpoint named by TAVRIN_TEST_UPDATE_ENDPOINT, checks packages
// under the compiled-in test-only key, sends download progress on the
// call's channel before the answer, and ends once install_update has
// started the installer, while its main thread still waits for input.

#include "headless_tool.h"
#include "support/file_contents.h"
#include "support/process_tag.h"
#include "support/release_site.h"
#include "support/signing.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

namespace tavrin::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HeadlessTool;

// A home of the test's own and the tool started in it, asking `site`.
class ToolAtHome {
public:
    // Clears any leftover home with the same tag and creates it afresh.
    explicit ToolAtHome(testing::ReleaseSite const& site)
        : m_home(fs::temp_directory_path() / ("tavrin-headless-update-" + test_names::process_tag()))
    {
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        // The tool gets XDG data and cache folders inside the home, and its update endpoint points
        // at the site's latest.json. emplace builds it in place because HeadlessTool cannot be
        // copied.
        m_tool.emplace(TAVRIN_HEADLESS_PROGRAM,
            testing::EnvironmentChanges { { "XDG_DATA_HOME", (m_home / "data").string() },
                { "XDG_CACHE_HOME", (m_home / "cache").string() },
                { "TAVRIN_TEST_UPDATE_ENDPOINT", site.url("releases/latest.json") } });
    }
    ToolAtHome(ToolAtHome const&) = delete;
    ToolAtHome& operator=(ToolAtHome const&) = delete;
    ~ToolAtHome()
    {
        // The tool is ended before the home is removed, so no running process writes into folders
        // being deleted. Removal errors are ignored.
        m_tool.reset();
        std::error_code ignored;
        fs::remove_all(m_home, ignored);
    }

    HeadlessTool& tool()
    {
        return *m_tool;
    }
    [[nodiscard]] fs::path updates_folder() const
    {
        // The folder where the tool stages downloads and writes the installer log.
        return m_home / "cache" / "dev.tavrin.mail" / "updates";
    }

private:
    fs::path m_home;
    std::optional<HeadlessTool> m_tool;
};

// Publishes `package` as version 0.2.0, signed with the test-only key.
void publish(testing::ReleaseSite const& site, std::string const& package)
{
    // The signature is made over the bytes as written to the site, and latest.json names the
    // package URL next to it.
    site.write("pkg/p.bin", package);
    auto const signature
        = testing::sign(site.file("pkg/p.bin"), testing::test_key(), testing::version_comment("0.2.0"));
    site.write("releases/latest.json",
        nlohmann::json { { "version", "0.2.0" }, { "url", site.url("pkg/p.bin") }, { "signature", signature } }.dump());
}

TEST(HeadlessTool, ChecksDownloadsAndStagesWithTheBuiltInTestKey)
{
    // The variable comes from the test services; without it the test stops here.
    ASSERT_NE(std::getenv("TAVRIN_TEST_KEYRING_PASSWORD"), nullptr) << "start the test services first";
    testing::ReleaseSite const site;
    // 200 KiB of 'x'. Its size is the total that every progress message must report.
    std::string const package(200 * 1024, 'x');
    publish(site, package);

    ToolAtHome at_home { site };
    auto& tool = at_home.tool();
    tool.send(R"({"id":1,"command":"check_update"})");
    auto const checked = tool.next();
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(checked->dump(), R"({"id":1,"result":{"available":{"notes":null,"version":"0.2.0"},"configured":true}})");

    tool.send(R"({"id":2,"command":"download_update","args":{"version":"0.2.0","onProgress":{}}})");
    std::uint64_t downloaded = 0;
    std::optional<nlohmann::json> line;
    // Progress lines carry a "channel" member. The loop stops at the first line without one, which
    // must be the answer, or at the end of output.
    while ((line = tool.next()) && line->contains("channel")) {
        EXPECT_EQ(line->at("channel"), "onProgress");
        downloaded = line->at("message").at("downloaded").get<std::uint64_t>();
        EXPECT_EQ(line->at("message").at("total"), package.size());
    }
    // The last progress line must report the full size.
    EXPECT_EQ(downloaded, package.size()) << "all progress comes before the answer";
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->dump(), R"({"id":2,"result":null})");
    // Closing the input ends the tool's read of lines, and it must then exit with 0.
    tool.close_input();
    EXPECT_EQ(tool.wait_for_end(60s), 0);
    EXPECT_EQ(test_files::read_file(at_home.updates_folder() / "verified-package.bin"), package);
}

TEST(HeadlessTool, InstallUpdateEndsTheToolWhileItWaitsForItsNextLine)
{
    ASSERT_NE(std::getenv("TAVRIN_TEST_KEYRING_PASSWORD"), nullptr) << "start the test services first";
    testing::ReleaseSite const site;
    // The installer: records how it was started.
    publish(site, "#!/bin/sh\necho \"installer started: $*\"\n");

    ToolAtHome at_home { site };
    auto& tool = at_home.tool();
    tool.send(R"({"id":1,"command":"check_update"})");
    ASSERT_TRUE(tool.next().has_value());
    tool.send(R"({"id":2,"command":"download_update","args":{"version":"0.2.0","onProgress":{}}})");
    std::optional<nlohmann::json> line;
    // Skips progress lines until the answer.
    while ((line = tool.next()) && line->contains("channel")) { }
    ASSERT_TRUE(line.has_value());
    ASSERT_EQ(line->dump(), R"({"id":2,"result":null})");

    // The input stays open: the tool's main thread waits for another line.
    tool.send(R"({"id":3,"command":"install_update","args":{"version":"0.2.0"}})");
    // The tool must exit on its own while its input is still open.
    auto const status = tool.wait_for_end(60s);
    ASSERT_TRUE(status.has_value()) << "the tool did not end after install_update";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(tool.next(), std::nullopt) << "a successful install_update is never answered";

    auto const log = at_home.updates_folder() / "installer.log";
    // The installer script echoes its arguments, and the expected line names the tool's pid after
    // --after-pid.
    std::string const started
        = "installer started: --passive --update --after-pid " + std::to_string(tool.pid()) + "\n";
    auto const deadline = std::chrono::steady_clock::now() + 30s;
    // The installer runs apart from the tool, so the log is polled for up to 30 s instead of being
    // read once.
    while (test_files::read_file(log) != started && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(test_files::read_file(log), started);
}

} // namespace
} // namespace tavrin::updates
