#include "keyring_fixture.h"
#include "mail_json.h"
#include "support/file_contents.h"
#include "support/mailbox.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace tavrin::core {
namespace {

namespace fs = std::filesystem;

// Runs tavrin-headless with its data folder under `data_home`, feeding
// `input`; answers the output lines and the exit status. `environment` is
// put before the program, as NAME='value' words, and `options` after it.
std::pair<std::vector<std::string>, int> run_tool(fs::path const& data_home, std::string const& input,
    std::string const& environment = {}, std::string const& options = {})
{
    auto const in = data_home / "in.jsonl";
    auto const out = data_home / "out.jsonl";
    std::ofstream { in } << input;
    auto const command = environment + " XDG_DATA_HOME='" + data_home.string() + "' '" TAVRIN_HEADLESS_PROGRAM "' "
        + options + " <'" + in.string() + "' >'" + out.string() + "' 2>&1";
    int const status = std::system(command.c_str());
    std::ifstream output { out };
    std::vector<std::string> lines;
    for (std::string line; std::getline(output, line);) {
        lines.push_back(line);
    }
    return { lines, status };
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
    std::vector<std::string> const expected_in_order {
        R"({"id":1,"result":null})",
        R"({"id":"two","error":"Command Sync not found"})",
        R"({"id":3,"result":null})",
    };
    ASSERT_GE(lines.size(), 3U);
    // Synchronous commands answer in order; the task's answer may come later.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), expected_in_order);
    auto contains = [&](std::string const& line) {
        return std::ranges::find(lines, line) != lines.end();
    };
    EXPECT_TRUE(contains(R"({"id":4,"error":"command connect missing required key config"})"));
    EXPECT_TRUE(std::ranges::any_of(lines, [](std::string const& line) {
        return line.starts_with(R"({"id":[5],"error":"invalid args `args` for command `current_account`)");
    }));
    EXPECT_TRUE(
        std::ranges::any_of(lines, [](std::string const& line) { return line.starts_with(R"({"id":null,"error":)"); }));
    EXPECT_EQ(lines.size(), 6U);
    std::error_code ignored;
    fs::remove_all(data_home, ignored);
}

// A line over the call limit is refused before it is parsed, as the
// window's bridge refuses such a call, and read past without being kept;
// the lines after it are served as ever.
TEST(HeadlessTool, RefusesALineOverTheCallLimitUnread)
{
    testing::require_test_keyring();
    std::size_t const limit = std::size_t { 32 } << 20;
    std::string const just_over = R"({"id":1,"command":"save_draft","args":{"outgoing":{"to":"","subject":"","body":")"
        + std::string(limit + 1, 'x') + R"("}}})";
    std::string const refusal
        = R"({"id":null,"error":"The call is too large: a command takes at most 32 MiB of arguments."})";
    std::string const load_draft = R"({"id":2,"command":"load_draft"})";
    std::string const nothing_saved = R"({"id":2,"result":null})";
    struct Case {
        char const* name;
        std::string input;
        std::vector<std::string> answers;
    } const cases[] = {
        { "a draft a byte over the limit", just_over + "\n" + load_draft + "\n", { refusal, nothing_saved } },
        { "a line of three times the limit", std::string(3 * limit, '{') + "\n" + load_draft + "\n",
            { refusal, nothing_saved } },
        { "a last line over the limit without a line feed", load_draft + "\n" + just_over, { nothing_saved, refusal } },
    };
    for (auto const& c : cases) {
        auto const data_home = fs::temp_directory_path() / testing::unique_user("tavrin-headless-large");
        fs::create_directories(data_home);
        auto const [lines, status] = run_tool(data_home, c.input, {}, "--in-order");
        EXPECT_EQ(status, 0) << c.name;
        ASSERT_EQ(lines.size(), c.answers.size()) << c.name;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Shortened: a line that holds the draft would flood the report.
            EXPECT_EQ(lines[i].substr(0, 200), c.answers[i]) << c.name << ", answer " << i;
        }
        std::error_code ignored;
        fs::remove_all(data_home, ignored);
    }
}

// `connect` and then `sync` on the next line: in order, the sync starts
// only once connect has saved the account, so it syncs that account. Side
// by side, it could start before there is an account at all.
TEST(HeadlessTool, InOrderAnswersEachLineBeforeReadingTheNext)
{
    testing::require_test_keyring();
    testing::TestMailbox const mailbox { "headless-order" };
    mailbox.bulk(3);
    auto const data_home = fs::temp_directory_path() / testing::unique_user("tavrin-headless-order");
    fs::create_directories(data_home);
    nlohmann::json const connect { { "id", 1 }, { "command", "connect" },
        { "args",
            { { "config", testing::account_json(mailbox.account(testing::TestMailbox::Submission::None)) },
                { "password", mailbox.password() } } } };
    nlohmann::json const sync { { "id", 2 }, { "command", "sync" }, { "args", nlohmann::json::object() } };

    auto const [lines, status] = run_tool(data_home, connect.dump() + "\n" + sync.dump() + "\n", {}, "--in-order");
    EXPECT_EQ(status, 0);
    ASSERT_EQ(lines.size(), 2U);
    auto const connected = nlohmann::json::parse(lines[0], nullptr, false);
    EXPECT_EQ(connected.value("id", 0), 1) << lines[0];
    EXPECT_TRUE(connected.contains("result")) << lines[0];
    auto const synced = nlohmann::json::parse(lines[1], nullptr, false);
    EXPECT_EQ(synced.value("id", 0), 2) << lines[1];
    ASSERT_TRUE(synced.contains("result")) << lines[1];
    EXPECT_EQ(synced["result"].value("fetched", 0), 3) << lines[1];

    auto const [refused, refused_status] = run_tool(data_home, "", {}, "--bogus");
    EXPECT_TRUE(WIFEXITED(refused_status) && WEXITSTATUS(refused_status) == 2);
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused[0], "tavrin-headless: unknown option --bogus");
    std::error_code ignored;
    fs::remove_all(data_home, ignored);
}

// The output of a shell command, or nothing when it failed.
std::optional<std::string> output_of(std::string const& command)
{
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe { ::popen(command.c_str(), "r"), ::pclose };
    if (!pipe) {
        return std::nullopt;
    }
    std::array<char, 512> buffer {};
    while (auto const got = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        text.append(buffer.data(), got);
    }
    if (::pclose(pipe.release()) != 0) {
        return std::nullopt;
    }
    return text;
}

// A Secret Service of the test's own, on a bus of its own, for tests that
// lock the whole keyring or count entries no other test may add to. Stopped
// and removed on every way out, a failed assertion included, so no bus or
// daemon of a test outlives the run.
class PrivateKeyring {
public:
    explicit PrivateKeyring(std::string_view stem)
        : m_root { fs::temp_directory_path() / testing::unique_user(stem) }
        , m_component { std::string { "bash '" } + TAVRIN_KEYRING_COMPONENT + "' " }
    {
        fs::create_directories(m_root / "keyring");
        fs::create_directories(m_root / "data");
        auto const started = output_of(m_component + "start '" + (m_root / "keyring").string() + "'");
        m_start_output = started.value_or("the private keyring did not start");
        auto const at = m_start_output.find("DBUS_SESSION_BUS_ADDRESS='");
        if (!started || at == std::string::npos) {
            return;
        }
        auto const begin = at + std::string_view { "DBUS_SESSION_BUS_ADDRESS='" }.size();
        m_address = m_start_output.substr(begin, m_start_output.find('\'', begin) - begin);
    }
    PrivateKeyring(PrivateKeyring const&) = delete;
    PrivateKeyring& operator=(PrivateKeyring const&) = delete;
    ~PrivateKeyring()
    {
        static_cast<void>(stop());
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Empty when the keyring did not start; start_output() then says why.
    [[nodiscard]] std::string const& address() const
    {
        return m_address;
    }
    [[nodiscard]] std::string const& start_output() const
    {
        return m_start_output;
    }
    // A data home of the test's own, next to the keyring.
    [[nodiscard]] fs::path data_home() const
    {
        return m_root / "data";
    }
    // The environment words that point a program at this keyring.
    [[nodiscard]] std::string environment() const
    {
        return "DBUS_SESSION_BUS_ADDRESS='" + m_address + "'";
    }

    // Calls a method of the Secret Service on this bus; its output, or
    // nothing when the call failed.
    [[nodiscard]] std::optional<std::string> call(
        std::string const& object, std::string const& method, std::string const& arguments) const
    {
        return output_of("gdbus call --address '" + m_address + "' --dest org.freedesktop.secrets --object-path "
            + object + " --method org.freedesktop.Secret." + method + " " + arguments);
    }
    // The answer lists the unlocked items, then the locked ones, by path.
    [[nodiscard]] std::optional<std::string> database_keys() const
    {
        return call("/org/freedesktop/secrets", "Service.SearchItems",
            "\"{'service':'tavrin-mail.database','user':'default'}\"");
    }

    [[nodiscard]] bool stop() const
    {
        return output_of(m_component + "stop '" + (m_root / "keyring").string() + "'").has_value();
    }

private:
    fs::path m_root;
    std::string m_component;
    std::string m_start_output;
    std::string m_address;
};

// With the whole default collection locked the key entry cannot be seen, and
// the store answers a lookup as if there were none. Start-up must refuse
// rather than make a new key. The lock would disturb every other test, so
// this one runs the program against a private keyring of its own.
TEST(HeadlessTool, LockedDefaultCollectionStopsTheStartWithoutMakingAKey)
{
    PrivateKeyring const keyring { "tavrin-locked-keyring" };
    ASSERT_FALSE(keyring.address().empty()) << keyring.start_output();

    auto const locked
        = keyring.call("/org/freedesktop/secrets", "Service.Lock", "\"['/org/freedesktop/secrets/collection/login']\"");
    EXPECT_TRUE(locked.has_value());
    auto const [lines, status] = run_tool(keyring.data_home(), "", keyring.environment());
    EXPECT_NE(status, 0);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0],
        "Failed to setup app: Cannot get the database key: "
        "the credential store is locked or cannot be reached");
    auto const found = keyring.database_keys();
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, "(@ao [], @ao [])\n") << "a key entry was made";
    EXPECT_FALSE(fs::exists(keyring.data_home() / "dev.tavrin.mail" / "mail.db"));

    EXPECT_TRUE(keyring.stop());
}

// Without a session bus there is no Secret Service to ask: the start fails
// at once, and says what is missing and where to read how to provide it.
TEST(HeadlessTool, AStartWithoutASessionBusSaysWhatIsMissing)
{
    auto const data_home = fs::temp_directory_path() / testing::unique_user("tavrin-headless-no-bus");
    fs::create_directories(data_home);
    auto const [lines, status]
        = run_tool(data_home, "", "DBUS_SESSION_BUS_ADDRESS='unix:path=" + (data_home / "no-bus").string() + "'");
    EXPECT_NE(status, 0);
    std::vector<std::string> const expected {
        "Failed to setup app: Cannot get the database key: the credential store is locked or cannot be reached",
        "No D-Bus session bus could be reached (DBUS_SESSION_BUS_ADDRESS), so no Secret Service either.",
        "TAVRIN Mail keeps its database key and account passwords in the desktop keyring, a Secret Service on the "
        "D-Bus session bus. A desktop session provides one; without one (over SSH, in a container), README.md, "
        "section \"Developer tool\", shows how to start a session bus with a keyring on it.",
    };
    // Before them the log may say why the bus could not be reached.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - std::ssize(expected), lines.end()), expected);
    std::error_code ignored;
    fs::remove_all(data_home, ignored);
}

// How many item paths an answer of the Secret Service names.
std::ptrdiff_t item_count(std::string_view answer)
{
    constexpr std::string_view k_item_path = "'/org/freedesktop/secrets/collection/";
    std::ptrdiff_t count = 0;
    for (auto at = answer.find(k_item_path); at != std::string_view::npos; at = answer.find(k_item_path, at + 1)) {
        ++count;
    }
    return count;
}

// One tavrin-headless process, kept running until its input is closed.
class RunningTool {
public:
    RunningTool(fs::path const& data_home, fs::path output, std::string const& environment)
        : m_output { std::move(output) }
    {
        auto const command = environment + " XDG_DATA_HOME='" + data_home.string()
            + "' '" TAVRIN_HEADLESS_PROGRAM "' >'" + m_output.string() + "' 2>&1";
        m_input = ::popen(command.c_str(), "w");
    }
    RunningTool(RunningTool const&) = delete;
    RunningTool& operator=(RunningTool const&) = delete;
    ~RunningTool()
    {
        static_cast<void>(finish());
    }

    [[nodiscard]] std::string output() const
    {
        return test_files::read_file(m_output);
    }

    // Sends `input`, closes the input and answers the exit status.
    [[nodiscard]] int finish(std::string const& input = {})
    {
        if (m_input == nullptr) {
            return -1;
        }
        std::fputs(input.c_str(), m_input);
        int const status = ::pclose(m_input);
        m_input = nullptr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    fs::path m_output;
    FILE* m_input = nullptr;
};

// Two first starts at the same moment on one data folder: the folder lock
// lets one through, and the other is refused before it reads or makes a
// key, so there is one key and the database opens with it. A private
// keyring, so the key entries counted are this test's alone.
TEST(HeadlessTool, TwoFirstStartsOnOneFolderMakeOneKeyAndOneDatabase)
{
    PrivateKeyring const keyring { "tavrin-two-starts" };
    ASSERT_FALSE(keyring.address().empty()) << keyring.start_output();
    // A tool that has ended is not written to: its closed input must not
    // end this test.
    std::signal(SIGPIPE, SIG_IGN);

    auto const folder = keyring.data_home() / "dev.tavrin.mail";
    std::string const refusal
        = "Failed to setup app: TAVRIN Mail is already running with this data folder: " + folder.string() + "\n";
    std::array<std::unique_ptr<RunningTool>, 2> tools;
    for (std::size_t i = 0; i < tools.size(); ++i) {
        tools[i] = std::make_unique<RunningTool>(keyring.data_home(),
            keyring.data_home().parent_path() / ("out-" + std::to_string(i)), keyring.environment());
    }
    auto const refused = [&]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < tools.size(); ++i) {
            if (!tools[i]->output().empty()) {
                return i;
            }
        }
        return std::nullopt;
    };
    // Neither input is closed yet, so the one that got the folder holds it
    // for as long as this waits.
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds { 60 };
    while (!refused() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds { 20 });
    }
    ASSERT_TRUE(refused().has_value()) << "neither start was refused";
    std::size_t const loser = *refused();
    std::size_t const winner = 1 - loser;

    EXPECT_EQ(tools[loser]->finish(), 1);
    EXPECT_EQ(tools[loser]->output(), refusal);
    EXPECT_EQ(tools[winner]->finish("{\"id\":1,\"command\":\"current_account\"}\n"), 0);
    EXPECT_EQ(tools[winner]->output(), "{\"id\":1,\"result\":null}\n");

    auto const keys = keyring.database_keys();
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(item_count(*keys), 1) << *keys;
    EXPECT_TRUE(fs::exists(folder / "mail.db"));
    // A later start opens the database with the one key.
    auto const [lines, status]
        = run_tool(keyring.data_home(), "{\"id\":2,\"command\":\"current_account\"}\n", keyring.environment());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines, std::vector<std::string> { "{\"id\":2,\"result\":null}" });
}

} // namespace
} // namespace tavrin::core
