/*
 * Starts the program executable as a child with the given environment changes, then watches it by
 * polling. wait_until is the one loop that both asks the caller's condition and reaps the child
 * without blocking, keeping its status in m_status. wait_for_window and wait_for_end are
 * conditions run through it. The destructor kills and reaps only a child that was never reaped.
 */
#include "program_process.h"

#include "support/file_contents.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace tavrin::shell::testing {

namespace {

constexpr auto k_poll_interval = std::chrono::milliseconds(20);

} // namespace

ProgramProcess::ProgramProcess(updates::testing::EnvironmentChanges const& changes, std::filesystem::path output)
    : m_output(std::move(output))
    , m_pid(updates::testing::start_program({ TAVRIN_MAIL_EXE }, changes, m_output))
{
}

ProgramProcess::~ProgramProcess()
{
    // A set m_status means waitpid already reaped the child, so its pid must not be signalled or
    // waited on again.
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool ProgramProcess::wait_until(std::function<bool()> const& done, double seconds)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // A failed start (pid not above zero) returns false at once, without asking done.
    while (m_pid > 0) {
        if (done()) {
            return true;
        }
        if (!m_status) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // A child ended by SIGTERM (15) gives 128 + 15 = 143, while a normal exit gives
                // its own code.
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        if (m_status || std::chrono::steady_clock::now() > deadline) {
            // Once the child has ended or the deadline has passed, done is asked once more, so a
            // condition that came true during the last interval still counts.
            return done();
        }
        std::this_thread::sleep_for(k_poll_interval);
    }
    return false;
}

std::optional<ShownWindow> ProgramProcess::wait_for_window(std::string const& title, double seconds)
{
    std::optional<ShownWindow> found;
    wait_until(
        [&] {
            for (ShownWindow& window : shown_windows_of(m_pid)) {
                if (window.title == title) {
                    // When several windows share the title, the one listed last by
                    // shown_windows_of is kept.
                    found = std::move(window);
                }
            }
            return found.has_value();
        },
        seconds);
    return found;
}

std::optional<int> ProgramProcess::wait_for_end(double seconds)
{
    wait_until([&] { return m_status.has_value(); }, seconds);
    return m_status;
}

std::string ProgramProcess::output() const
{
    return test_files::read_file(m_output);
}

} // namespace tavrin::shell::testing
