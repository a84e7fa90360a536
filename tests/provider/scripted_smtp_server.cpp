/*
 * Starts the Python scripted SMTP server as a child process with its standard output on a pipe,
 * and learns the port it listens on from the first line it prints. Every later line the server
 * prints stays in the pipe until finish() reads it. finish() collects the lines tagged as received
 * from the client, then waits for the child to exit. The destructor stops and reaps a child that
 * finish() has not already waited for, and closes the pipe in every case.
 */
#include "scripted_smtp_server.h"

#include "mail_server_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tavrin::provider::testing {

namespace {

std::filesystem::path script_path()
{
    // Two levels up from this source file's directory, then servers/scripted-smtp. For
    // tests/provider/scripted_smtp_server.cpp this is tests/servers/scripted-smtp.
    return std::filesystem::path{__FILE__}.parent_path().parent_path() / "servers" / "scripted-smtp";
}

// Reads one line from a pipe, byte by byte so nothing past it is consumed.
bool read_line(int fd, std::string& line)
{
    line.clear();
    char c = 0;
    while (true) {
        auto const n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // At end of file or on a read error, a partial line without a newline still counts as a
        // line. Only an empty one returns false, which ends the loop in finish().
        if (n <= 0)
            return !line.empty();
        if (c == '\n')
            return true;
        line += c;
    }
}

} // namespace

ScriptedSmtpServer::ScriptedSmtpServer(ScriptedSmtpOptions const& options)
{
    auto const base = std::filesystem::path{required_env("TAVRIN_TEST_CERT_DIR")} / options.certificate;
    // Both TLS files come from one base name. For example, certificate "server" gives <cert
    // dir>/server.pem and <cert dir>/server.key.
    std::vector<std::string> args{"python3",     script_path().string(),   "--cert", base.string() + ".pem",
                                  "--key",       base.string() + ".key", "--scenario", options.scenario,
                                  "--auth",      options.auth_mechanisms};
    // Each override becomes two arguments. For example, {"rcpt", "550 no"} gives "--reply" and
    // "rcpt=550 no", so the reply text stays one argument even with spaces.
    for (auto const& [step, line] : options.replies) {
        args.emplace_back("--reply");
        args.push_back(step + "=" + line);
    }
    // argv points into the strings held by args, so args must stay unchanged until the spawn.
    // posix_spawnp needs the closing nullptr.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    if (pipe(pipe_fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the write end, and the read end is closed so the child
    // holds no reader of its own pipe.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    auto const spawned = posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that reads see end of file once the child exits.
    // Otherwise finish() would block forever.
    close(pipe_fds[1]);
    // The read end is kept even when spawning fails, so the destructor still closes it.
    m_output = pipe_fds[0];
    if (spawned != 0) {
        m_pid = -1;
        ADD_FAILURE() << "could not start " << script_path();
        return;
    }
    std::string line;
    // rfind with position 0 is a prefix test. For example, "PORT 40123" passes, substr(5) gives
    // "40123", and m_port becomes 40123.
    if (!read_line(m_output, line) || line.rfind("PORT ", 0) != 0) {
        ADD_FAILURE() << "scripted SMTP server did not report its port: " << line;
        return;
    }
    m_port = static_cast<unsigned short>(std::stoi(line.substr(5)));
}

std::vector<ReceivedLine> ScriptedSmtpServer::finish()
{
    std::vector<ReceivedLine> received;
    std::string line;
    while (m_output >= 0 && read_line(m_output, line)) {
        std::istringstream fields{line};
        std::string tag;
        std::string where;
        fields >> tag >> where;
        // Lines with any other tag are skipped.
        if (tag != "RECEIVED")
            continue;
        // The text starts after the tag, the location and one space after each. For "RECEIVED tls
        // MAIL FROM:<a>" that is 8+1+3+1 = 13, giving "MAIL FROM:<a>". A line with no text after
        // the location gets empty text.
        auto const text_start = tag.size() + 1 + where.size() + 1;
        received.push_back({where == "tls", text_start <= line.size() ? line.substr(text_start) : std::string{}});
    }
    if (m_pid > 0) {
        int status = 0;
        waitpid(m_pid, &status, 0);
        // Resetting the pid keeps the destructor from signalling a process that has already been
        // reaped.
        m_pid = -1;
    }
    return received;
}

ScriptedSmtpServer::~ScriptedSmtpServer()
{
    // Reached only when finish() did not run, for example after a failed ASSERT. The child is
    // terminated first so that waitpid does not block on a conversation that never ends.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    if (m_output >= 0)
        close(m_output);
}

} // namespace tavrin::provider::testing
