#include "keyring_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// `input`; answers the output lines and the exit status.
std::pair<std::vector<std::string>, int> run_tool(fs::path const& data_home, std::string const& input)
{
    auto const in = data_home / "in.jsonl";
    auto const out = data_home / "out.jsonl";
    std::ofstream{in} << input;
    auto const command = "XDG_DATA_HOME='" + data_home.string() + "' '" TAVRIN_HEADLESS_PROGRAM "' <'" + in.string() +
                         "' >'" + out.string() + "' 2>&1";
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

} // namespace
} // namespace tavrin::core
