#include "keyring_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::core {
namespace {

namespace fs = std::filesystem;

// Runs tavrin-headless with its data folder under `data_home`, feeding
// `input`; answers the output lines and the exit status. `environment` is
// put before the program, as NAME='value' words.
std::pair<std::vector<std::string>, int> run_tool(fs::path const& data_home, std::string const& input,
                                                  std::string const& environment = {})
{
    auto const in = data_home / "in.jsonl";
    auto const out = data_home / "out.jsonl";
    std::ofstream{in} << input;
    auto const command = environment + " XDG_DATA_HOME='" + data_home.string() + "' '" TAVRIN_HEADLESS_PROGRAM "' <'" +
                         in.string() + "' >'" + out.string() + "' 2>&1";
    int const status = std::system(command.c_str());
    std::ifstream output{out};
    std::vector<std::string> lines;
    for (std::string line; std::getline(output, line);)
        lines.push_back(line);
    return {lines, status};
}

TEST(HeadlessTool, StartsLikeTheProgramAndAnswersOneLinePerCall)
{
    testing::require_test_keyring();
    auto const data_home = fs::temp_directory_path() / testing::unique_user("tavrin-headless");
    fs::create_directories(data_home);
    auto const [lines, status] = run_tool(data_home, R"({"id":1,"command":"current_account"}
{"id":"two","command":"Sync","args":{}}

{"id":3,"command":"pause_sync","args":{}}
{"id":4,"command":"connect","args":{"password":"x"}}
{"id":[5],"command":"current_account","args":[]}
not a call
)");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(data_home / "dev.tavrin.mail" / "mail.db"));
    std::vector<std::string> const expected_in_order{
        R"({"id":1,"result":null})",
        R"({"id":"two","error":"Command Sync not found"})",
        R"({"id":3,"result":null})",
    };
    ASSERT_GE(lines.size(), 3U);
    // Synchronous commands answer in order; the task's answer may come later.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), expected_in_order);
    auto contains = [&](std::string const& line) { return std::ranges::find(lines, line) != lines.end(); };
    EXPECT_TRUE(contains(R"({"id":4,"error":"command connect missing required key config"})"));
    EXPECT_TRUE(std::ranges::any_of(lines, [](std::string const& line) {
        return line.starts_with(R"({"id":[5],"error":"invalid args `args` for command `current_account`)");
    }));
    EXPECT_TRUE(std::ranges::any_of(lines, [](std::string const& line) { return line.starts_with(R"({"id":null,"error":)"); }));
    EXPECT_EQ(lines.size(), 6U);
    std::error_code ignored;
    fs::remove_all(data_home, ignored);
}

// The output of a shell command, or nothing when it failed.
std::optional<std::string> output_of(std::string const& command)
{
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe{::popen(command.c_str(), "r"), ::pclose};
    if (!pipe)
        return std::nullopt;
    std::array<char, 512> buffer{};
    while (auto const got = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        text.append(buffer.data(), got);
    if (::pclose(pipe.release()) != 0)
        return std::nullopt;
    return text;
}

// With the whole default collection locked the key entry cannot be seen, and
// the store answers a lookup as if there were none. Start-up must refuse
// rather than make a new key. The lock would disturb every other test, so
// this one runs the program against a private keyring of its own.
TEST(HeadlessTool, LockedDefaultCollectionStopsTheStartWithoutMakingAKey)
{
    auto const root = fs::temp_directory_path() / testing::unique_user("tavrin-locked-keyring");
    fs::create_directories(root / "keyring");
    fs::create_directories(root / "data");
    auto const component = std::string{"bash '"} + TAVRIN_KEYRING_COMPONENT + "' ";
    // Stopped and removed on every way out, a failed assertion included, so
    // no bus or daemon of this test outlives the run.
    struct PrivateKeyring {
        std::string stop_command;
        fs::path root;
        ~PrivateKeyring()
        {
            static_cast<void>(output_of(stop_command));
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
    } const keyring{component + "stop '" + (root / "keyring").string() + "'", root};
    auto const started = output_of(component + "start '" + (root / "keyring").string() + "'");
    ASSERT_TRUE(started.has_value()) << "the private keyring did not start";
    auto const at = started->find("DBUS_SESSION_BUS_ADDRESS='");
    ASSERT_NE(at, std::string::npos) << *started;
    auto const begin = at + std::string_view{"DBUS_SESSION_BUS_ADDRESS='"}.size();
    auto const address = started->substr(begin, started->find('\'', begin) - begin);
    auto const secrets = "gdbus call --address '" + address + "' --dest org.freedesktop.secrets ";

    auto const locked = output_of(secrets + "--object-path /org/freedesktop/secrets "
                                            "--method org.freedesktop.Secret.Service.Lock "
                                            "\"['/org/freedesktop/secrets/collection/login']\"");
    EXPECT_TRUE(locked.has_value());
    auto const [lines, status] = run_tool(root / "data", "", "DBUS_SESSION_BUS_ADDRESS='" + address + "'");
    EXPECT_NE(status, 0);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0], "Failed to setup app: Cannot get the database key: "
                        "the credential store is locked or cannot be reached");
    auto const found = output_of(secrets + "--object-path /org/freedesktop/secrets "
                                           "--method org.freedesktop.Secret.Service.SearchItems "
                                           "\"{'service':'tavrin-mail.database','user':'default'}\"");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, "(@ao [], @ao [])\n") << "a key entry was made";
    EXPECT_FALSE(fs::exists(root / "data" / "dev.tavrin.mail" / "mail.db"));

    EXPECT_TRUE(output_of(keyring.stop_command).has_value());
}

} // namespace
} // namespace tavrin::core
