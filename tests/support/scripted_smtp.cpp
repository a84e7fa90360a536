/*
 * Starts the scripted SMTP server as a python3 child whose standard output is a pipe the test
 * reads. The server first prints its port, then one line for each line it receives. receive_next
 * turns those lines into ReceivedLine records kept in m_received, which wait_for and finish both
 * read. finish reaps the child and marks it gone, so the destructor sends SIGTERM only to a server
 * still running.
 */
#include "support/scripted_smtp.h"

#include "support/test_env.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawnp, so the server inherits the test's environment.
extern char** environ;

namespace tavrin::test_smtp {

namespace {

constexpr char const* k_script = TAVRIN_TEST_SERVERS_DIR "/scripted-smtp";

// Reads one line from a pipe, byte by byte so nothing past it is consumed.
bool read_line(int fd, std::string& line)
{
    line.clear();
    char c = 0;
    while (true) {
        // One byte per read, since no buffer survives between calls: reading ahead would swallow
        // lines the next call needs.
        auto const n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // At the end of input, a half line without its newline still counts; nothing read gives
        // false.
        if (n <= 0) {
            return !line.empty();
        }
        if (c == '\n') {
            return true;
        }
        line += c;
    }
}

// The server prints each line it receives as "RECEIVED <plain|tls> <line>".
std::optional<ReceivedLine> parse_received(std::string_view printed)
{
    constexpr std::string_view k_plain = "RECEIVED plain ";
    constexpr std::string_view k_tls = "RECEIVED tls ";
    if (printed.starts_with(k_plain)) {
        return ReceivedLine { false, std::string { printed.substr(k_plain.size()) } };
    }
    // "RECEIVED tls AUTH PLAIN x" gives {true, "AUTH PLAIN x"}; any other printed line gives
    // nothing.
    if (printed.starts_with(k_tls)) {
        return ReceivedLine { true, std::string { printed.substr(k_tls.size()) } };
    }
    return std::nullopt;
}

void reap(pid_t pid)
{
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        continue;
    }
}

} // namespace

ScriptedSmtpOptions scenario(std::string name)
{
    ScriptedSmtpOptions options;
    options.scenario = std::move(name);
    return options;
}

ScriptedSmtpOptions replying(std::string step, std::string line)
{
    ScriptedSmtpOptions options;
    options.replies.emplace_back(std::move(step), std::move(line));
    return options;
}

ScriptedSmtpOptions offering(std::string mechanisms)
{
    ScriptedSmtpOptions options;
    options.auth_mechanisms = std::move(mechanisms);
    return options;
}

ScriptedSmtpOptions presenting(std::string certificate)
{
    ScriptedSmtpOptions options;
    options.certificate = std::move(certificate);
    return options;
}

ScriptedSmtpServer::ScriptedSmtpServer(ScriptedSmtpOptions const& options)
{
    auto const certificates = core::testing::required_env("TAVRIN_TEST_CERT_DIR");
    // required_env has already failed the test; no server is started and port() stays 0.
    if (certificates.empty()) {
        return;
    }
    auto const certificate = certificates + "/" + options.certificate;
    std::vector<std::string> words { "python3", k_script, "--cert", certificate + ".pem", "--key", certificate + ".key",
        "--scenario", options.scenario, "--auth", options.auth_mechanisms };
    for (auto const& [step, line] : options.replies) {
        words.emplace_back("--reply");
        words.push_back(step + "=" + line);
    }
    std::vector<char*> argv;
    // These pointers point into the strings of words, which must outlive argv until posix_spawnp
    // returns.
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // Close-on-exec, so no other child of the test keeps the server's
    // output open and hides its end.
    int ends[2] = { -1, -1 };
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed: " << std::strerror(errno);
        return;
    }
    base::UniqueFd read_end { ends[0] };
    base::UniqueFd write_end { ends[1] };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The descriptor that dup2 makes in the child lacks close-on-exec, so this copy of the pipe is
    // the only one that survives the exec into python3.
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    auto const spawned = ::posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Only the server may hold the write end, or its end would never show.
    static_cast<void>(write_end.close());
    if (spawned != 0) {
        // Reset so that the destructor signals no pid.
        m_pid = -1;
        ADD_FAILURE() << "cannot start " << k_script << ": " << std::strerror(spawned);
        return;
    }
    m_output = std::move(read_end);
    std::string line;
    if (!read_line(m_output.get(), line) || !line.starts_with("PORT ")) {
        ADD_FAILURE() << "the scripted SMTP server reported no port: " << line;
        return;
    }
    // "PORT 40125" gives 40125. Without that line m_port stays 0, but m_pid stays set, so the
    // destructor still stops the server.
    m_port = static_cast<unsigned short>(std::stoi(line.substr(5)));
}

ScriptedSmtpServer::~ScriptedSmtpServer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        reap(m_pid);
    }
}

bool ScriptedSmtpServer::receive_next()
{
    std::string printed;
    // Lines that are not RECEIVED lines are skipped. An invalid m_output, as when the server never
    // started, ends at once with false.
    while (m_output.valid() && read_line(m_output.get(), printed)) {
        if (auto received = parse_received(printed)) {
            m_received.push_back(std::move(*received));
            return true;
        }
    }
    return false;
}

bool ScriptedSmtpServer::wait_for(ReceivedLine const& line)
{
    // Lines already seen count, so waiting twice for one line does not block. There is no time
    // limit here: only the server closing its output ends a fruitless wait.
    while (std::ranges::find(m_received, line) == m_received.end()) {
        if (!receive_next()) {
            return false;
        }
    }
    return true;
}

std::vector<ReceivedLine> ScriptedSmtpServer::finish()
{
    while (receive_next()) {
        continue;
    }
    if (m_pid > 0) {
        // Reaped after its output closed, and m_pid reset so that the destructor does not signal a
        // reaped pid.
        reap(m_pid);
        m_pid = -1;
    }
    return m_received;
}

} // namespace tavrin::test_smtp
