// tavrin-headless registers the updater as the program does: a test build
// asks the endpoint named by TAVRIN_TEST_UPDATE_ENDPOINT, checks packages
// under the compiled-in test-only key, and sends download progress on the
// call's channel before the answer.

#include "base/owned.h"
#include "support/process_tag.h"
#include "support/release_site.h"
#include "support/signing.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tavrin::updates {
namespace {

namespace fs = std::filesystem;

// The tool with a pipe to its input and one from its output, so each call
// can wait for the answer of the one before.
class Tool {
public:
    explicit Tool(std::vector<std::string> environment)
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        for (char** variable = environ; *variable != nullptr; ++variable)
            environment.emplace_back(*variable);
        std::vector<char*> envp;
        for (auto& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string program = TAVRIN_HEADLESS_PROGRAM;
        char* argv[] = { program.data(), nullptr };
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            ADD_FAILURE() << "cannot start " << program;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        m_output.reset(::fdopen(out[0], "r"));
    }
    Tool(Tool const&) = delete;
    Tool& operator=(Tool const&) = delete;
    ~Tool()
    {
        close_input();
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }

    void send(std::string const& line)
    {
        auto const text = line + "\n";
        ASSERT_EQ(::write(m_input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    // The next output line, or nothing at the end of the output.
    std::optional<nlohmann::json> next()
    {
        std::string line;
        for (int c = 0; m_output && (c = std::fgetc(m_output.get())) != EOF && c != '\n';)
            line.push_back(static_cast<char>(c));
        if (line.empty())
            return std::nullopt;
        return nlohmann::json::parse(line);
    }

    void close_input()
    {
        if (m_input >= 0)
            ::close(std::exchange(m_input, -1));
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    base::Owned<FILE, std::fclose> m_output;
};

TEST(HeadlessTool, ChecksDownloadsAndStagesWithTheBuiltInTestKey)
{
    ASSERT_NE(std::getenv("TAVRIN_TEST_KEYRING_PASSWORD"), nullptr) << "start the test services first";
    testing::ReleaseSite const site;
    std::string const package(200 * 1024, 'x');
    site.write("pkg/p.bin", package);
    auto const signature
        = testing::sign(site.file("pkg/p.bin"), testing::test_key(), testing::version_comment("0.2.0"));
    site.write("releases/latest.json",
        nlohmann::json { { "version", "0.2.0" }, { "url", site.url("pkg/p.bin") }, { "signature", signature } }.dump());
    auto const home = fs::temp_directory_path() / ("tavrin-headless-update-" + test_names::process_tag());
    fs::create_directories(home);

    {
        Tool tool { { "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
            "TAVRIN_TEST_UPDATE_ENDPOINT=" + site.url("releases/latest.json") } };
        tool.send(R"({"id":1,"command":"check_update"})");
        auto const checked = tool.next();
        ASSERT_TRUE(checked.has_value());
        EXPECT_EQ(
            checked->dump(), R"({"id":1,"result":{"available":{"notes":null,"version":"0.2.0"},"configured":true}})");

        tool.send(R"({"id":2,"command":"download_update","args":{"version":"0.2.0","onProgress":{}}})");
        std::uint64_t downloaded = 0;
        std::optional<nlohmann::json> line;
        while ((line = tool.next()) && line->contains("channel")) {
            EXPECT_EQ(line->at("channel"), "onProgress");
            downloaded = line->at("message").at("downloaded").get<std::uint64_t>();
            EXPECT_EQ(line->at("message").at("total"), package.size());
        }
        EXPECT_EQ(downloaded, package.size()) << "all progress comes before the answer";
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->dump(), R"({"id":2,"result":null})");
        tool.close_input();
    }
    std::ifstream staged { home / "cache" / "dev.tavrin.mail" / "updates" / "verified-package.bin", std::ios::binary };
    std::ostringstream staged_text;
    staged_text << staged.rdbuf();
    EXPECT_EQ(staged_text.str(), package);
    std::error_code ignored;
    fs::remove_all(home, ignored);
}

} // namespace
} // namespace tavrin::updates
