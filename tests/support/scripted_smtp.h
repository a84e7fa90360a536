#pragma once
// Runs the test services' scripted SMTP server (tests/servers/scripted-smtp)
// for the delivery faults a real server does not produce on demand, such as
// silence after DATA. It serves one client. Started with posix_spawn so a
// test may still fork afterwards.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_env.h"

extern char** environ;

namespace tavrin::core::testing {

class ScriptedSmtp {
public:
    // `replies` are the server's --reply options, STEP=LINE each.
    explicit ScriptedSmtp(std::string scenario, std::vector<std::string> const& replies = {})
    {
        auto const certs = required_env("TAVRIN_TEST_CERT_DIR");
        std::vector<std::string> words{"python3",
                                       TAVRIN_TEST_SERVERS_DIR "/scripted-smtp",
                                       "--cert",
                                       certs + "/server.pem",
                                       "--key",
                                       certs + "/server.key",
                                       "--scenario",
                                       std::move(scenario)};
        for (auto const& reply : replies) {
            words.emplace_back("--reply");
            words.push_back(reply);
        }
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);

        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        if (::posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ) != 0)
            ADD_FAILURE() << "cannot start the scripted SMTP server";
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_ends[1]);
        m_output = ::fdopen(pipe_ends[0], "r");
        auto const first = next_line();
        if (first.rfind("PORT ", 0) == 0)
            m_port = static_cast<std::uint16_t>(std::stoul(first.substr(5)));
        else
            ADD_FAILURE() << "the scripted SMTP server reported no port: " << first;
    }
    ScriptedSmtp(ScriptedSmtp const&) = delete;
    ScriptedSmtp& operator=(ScriptedSmtp const&) = delete;
    ~ScriptedSmtp()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output != nullptr)
            ::fclose(m_output);
    }

    [[nodiscard]] std::uint16_t port() const { return m_port; }

    // Waits until the server has received `line` (as it prints it:
    // "RECEIVED <plain|tls> <line>"); false when its client went away or it
    // gave up waiting without that line.
    bool wait_for(std::string const& line)
    {
        for (auto next = next_line(); !next.empty(); next = next_line()) {
            m_lines.push_back(next);
            if (next == line)
                return true;
        }
        return false;
    }

    // Everything the server received, once its one client has gone: the
    // lines it prints as "RECEIVED <plain|tls> <line>".
    std::vector<std::string> received()
    {
        for (auto line = next_line(); !line.empty(); line = next_line())
            m_lines.push_back(line);
        return m_lines;
    }

private:
    std::string next_line()
    {
        std::string line;
        if (m_output == nullptr)
            return line;
        for (int c = std::fgetc(m_output); c != EOF && c != '\n'; c = std::fgetc(m_output))
            line += static_cast<char>(c);
        return line;
    }

    pid_t m_pid = -1;
    std::FILE* m_output = nullptr;
    std::uint16_t m_port = 0;
    std::vector<std::string> m_lines;
};

} // namespace tavrin::core::testing
