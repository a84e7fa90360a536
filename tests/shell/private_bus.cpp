#include "private_bus.h"

#include "support/process_tag.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::shell::testing {

namespace {

// A session bus that knows no service files, so nothing of the desktop's
// (a keyring in the user's own home above all) is started on it.
constexpr char const* k_bare_config = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateSessionBus::PrivateSessionBus(BusServices services)
{
    std::string config_option = "--session";
    std::filesystem::path config;
    if (services == BusServices::OnlyTheTests) {
        config = std::filesystem::temp_directory_path() / ("tavrin-bare-bus-" + test_names::process_tag() + ".conf");
        std::ofstream(config) << k_bare_config;
        config_option = "--config-file=" + config.string();
    }
    gchar* argv[] = { const_cast<gchar*>("dbus-daemon"), config_option.data(), const_cast<gchar*>("--nofork"),
        const_cast<gchar*>("--print-address=1"), nullptr };
    GPid pid = 0;
    gint out = -1;
    bool const started = g_spawn_async_with_pipes(nullptr, argv, nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid, nullptr,
        &out, nullptr, nullptr);
    // The daemon prints its address once it listens, having read its
    // configuration.
    std::string line;
    char c = 0;
    while (started && read(out, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    if (!config.empty()) {
        std::error_code ignored;
        std::filesystem::remove(config, ignored);
    }
    if (!started) {
        return;
    }
    m_pid = pid;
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
