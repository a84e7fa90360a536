/*
 * Runs a program as a child with two pipes, one feeding its standard input and one reading its
 * standard output, and exchanges JSON one line at a time: send writes a line and next reads and
 * parses one. wait_for_end polls for the exit and caches the status once collected. The destructor
 * closes the input and kills the child only when it has not exited within 60 s.
 */
#include "headless_tool.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tavrin::updates::testing {

using namespace std::chrono_literals;

HeadlessTool::HeadlessTool(std::filesystem::path const& program, EnvironmentChanges const& changes)
{
    int in[2];
    int out[2];
    // O_CLOEXEC keeps the pipe ends out of the child except the two duplicated onto stdin and
    // stdout, because dup2 clears the flag on the copies.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    auto environment = changed_environment(changes);
    std::vector<char*> envp;
    for (auto& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = { path.data(), nullptr };
    // posix_spawn does not search PATH, so program must be a path. envp is the changed copy, not
    // this process's environment.
    if (posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << path;
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps the write end of stdin and the read end of stdout. The child's ends were
    // closed just before, so next sees EOF once the child exits.
    m_input = in[1];
    m_output.reset(::fdopen(out[0], "r"));
}

HeadlessTool::~HeadlessTool()
{
    close_input();
    if (m_pid > 0 && !wait_for_end(60s)) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void HeadlessTool::send(std::string const& line)
{
    auto const text = line + "\n";
    // The whole line must go out in one write.
    ASSERT_EQ(::write(m_input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::optional<nlohmann::json> HeadlessTool::next()
{
    std::string line;
    // Reads byte by byte up to a newline or EOF. An empty line and the end of output both give
    // nullopt, and parse throws on a line that is not JSON.
    for (int c = 0; m_output && (c = std::fgetc(m_output.get())) != EOF && c != '\n';) {
        line.push_back(static_cast<char>(c));
    }
    if (line.empty()) {
        return std::nullopt;
    }
    return nlohmann::json::parse(line);
}

void HeadlessTool::close_input()
{
    if (m_input >= 0) {
        ::close(std::exchange(m_input, -1));
    }
}

std::optional<int> HeadlessTool::wait_for_end(std::chrono::seconds limit)
{
    // After the first collection the cached status is returned, since waitpid cannot reap the same
    // child twice.
    if (m_pid <= 0 || m_status) {
        return m_status;
    }
    auto const deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // Death by a signal or any other end that is not a normal exit is recorded as -1.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return m_status;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
}

} // namespace tavrin::updates::testing
