#pragma once
// tavrin-headless as the update tests drive it: in its default mode, with a
// pipe to its input that stays open until the test closes it (so its main
// thread waits in its read of the next line) and one from its output, so
// each call can wait for the answer of the one before.

#include "base/owned.h"
#include "support/child_process.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tavrin::updates::testing {

class HeadlessTool {
public:
    // Starts `program` in this process's environment changed by `changes`.
    HeadlessTool(std::filesystem::path const& program, EnvironmentChanges const& changes);
    HeadlessTool(HeadlessTool const&) = delete;
    HeadlessTool& operator=(HeadlessTool const&) = delete;
    // Closes the input and collects the tool (killed if it does not end).
    ~HeadlessTool();

    [[nodiscard]] pid_t pid() const
    {
        return m_pid;
    }

    void send(std::string const& line);
    // The next output line, or nothing at the end of the output.
    [[nodiscard]] std::optional<nlohmann::json> next();
    void close_input();

    // The exit status once the tool has ended by itself within `limit`
    // (-1 when a signal ended it); nothing while it still runs.
    [[nodiscard]] std::optional<int> wait_for_end(std::chrono::seconds limit);

private:
    pid_t m_pid = -1;
    std::optional<int> m_status; // once collected
    int m_input = -1;
    base::Owned<FILE, std::fclose> m_output;
};

} // namespace tavrin::updates::testing
