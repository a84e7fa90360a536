#pragma once
// A session bus of the test's own: a dbus-daemon started for one test and
// made this process's session bus, so tests that run side by side cannot
// see each other's services on it. Set up before the shell first uses the
// session bus.

#include <sys/types.h>

#include <string>

namespace tavrin::shell::testing {

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();  // stops the daemon by its pid
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the daemon did not start.
    [[nodiscard]] const std::string& address() const { return m_address; }

private:
    pid_t m_pid = 0;
    std::string m_address;
};

}  // namespace tavrin::shell::testing
