#pragma once
// A session bus of the test's own: a dbus-daemon started for one test and
// made this process's session bus, so tests that run side by side cannot
// see each other's services on it. Set up before the shell first uses the
// session bus. By default it starts the desktop's services on demand, as a
// session bus does; without them, only what the test starts is on it.

#include <string>
#include <sys/types.h>

namespace tavrin::shell::testing {

enum class BusServices { StartedOnDemand, OnlyTheTests };

class PrivateSessionBus {
public:
    explicit PrivateSessionBus(BusServices services = BusServices::StartedOnDemand);
    ~PrivateSessionBus(); // stops the daemon by its pid
    PrivateSessionBus(PrivateSessionBus const&) = delete;
    PrivateSessionBus& operator=(PrivateSessionBus const&) = delete;

    // Empty when the daemon did not start.
    [[nodiscard]] std::string const& address() const
    {
        return m_address;
    }

private:
    pid_t m_pid = 0;
    std::string m_address;
};

} // namespace tavrin::shell::testing
