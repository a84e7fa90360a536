#include "private_bus.h"

#include <csignal>
#include <cstdlib>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::shell::testing {

PrivateSessionBus::PrivateSessionBus()
{
    gchar* argv[] = { const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"),
        const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address=1"), nullptr };
    GPid pid = 0;
    gint out = -1;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid, nullptr,
            &out, nullptr, nullptr)) {
        return;
    }
    m_pid = pid;
    // The daemon prints its address once it listens.
    std::string line;
    char c = 0;
    while (read(out, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(out);
    if (!line.empty()) {
        m_address = line;
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
        // Without the accessibility bridge: the accessibility services it
        // starts on this bus can outlive the bus, holding the test's output
        // open so that the test run never ends.
        setenv("NO_AT_BRIDGE", "1", 1);
    }
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

} // namespace tavrin::shell::testing
