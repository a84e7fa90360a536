// A launch that reaches the running instance as it goes away: the program
// that held the application's name has just ended (an update ends it and
// starts the next version at once) and the bus has not yet let go of the
// name. The launch becomes the running instance itself and shows its
// window, instead of failing or handing over to nobody.

#include "app/shell_config.h"
#include "page_harness.h"
#include "private_bus.h"
#include "shell/desktop_app.h"
#include "shell/page/asset_map.h"
#include "shell/single_instance.h"
#include "support/temp_folder.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::shell {
namespace {

using testing::k_ui_wait_seconds;
using testing::spin_until;

// The helper program that owns the name and ends when it is called.
class VanishingOwner {
public:
    VanishingOwner(std::string const& name, char const* when)
    {
        gchar* argv[] = { const_cast<gchar*>(TAVRIN_VANISHING_OWNER), const_cast<gchar*>(name.c_str()),
            const_cast<gchar*>(when), nullptr };
        gint out = -1;
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &m_pid,
                nullptr, &out, nullptr, nullptr)) {
            return;
        }
        // It says so once it owns the name; it ends at once when it cannot.
        char c = 0;
        while (read(out, &c, 1) == 1 && c != '\n') {
            m_said += c;
        }
        close(out);
    }
    ~VanishingOwner()
    {
        static_cast<void>(ended_by_a_call());
    }
    VanishingOwner(VanishingOwner const&) = delete;
    VanishingOwner& operator=(VanishingOwner const&) = delete;

    [[nodiscard]] bool owning() const
    {
        return m_said == "owning";
    }

    // Whether a call had ended it; one still running is stopped.
    [[nodiscard]] bool ended_by_a_call()
    {
        if (m_pid <= 0) {
            return m_ended_by_call;
        }
        kill(m_pid, SIGKILL); // nothing to it when it has ended already
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = 0;
        m_ended_by_call = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return m_ended_by_call;
    }

private:
    GPid m_pid = 0;
    std::string m_said;
    bool m_ended_by_call = false;
};

struct VanishingCase {
    char const* name;
    char const* when; // the helper's moment to go: see vanishing_owner/main.cpp
};

class LaunchAfterTheOwnerEnded : public ::testing::TestWithParam<VanishingCase> { };

TEST_P(LaunchAfterTheOwnerEnded, BecomesTheRunningInstanceAndShowsItsWindow)
{
    char const* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display != nullptr && *display != '\0') << "DISPLAY is not set: start the test services";
    testing::PrivateSessionBus const bus_of_this_test;
    ASSERT_FALSE(bus_of_this_test.address().empty()) << "no session bus of the test's own";
    test_folders::TempFolder const home("tavrin-vanishing-owner");
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);

    AppContext context = generated_context(AssetMap(k_page_assets));
    VanishingOwner owner(application_id(context, base::UserFolders {}), GetParam().when);
    ASSERT_TRUE(owner.owning()) << "the helper did not take the application's name";

    struct Job {
        DesktopApp app;
        bool shown = false;
    } job;
    job.app.set_setup([&job](AppHandle) -> std::expected<void, host::SetupFailure> {
        g_idle_add(
            [](gpointer data) -> gboolean {
                auto& current = *static_cast<Job*>(data);
                GtkWindow* window = current.app.main_window();
                if (window == nullptr) {
                    return G_SOURCE_REMOVE; // the window is gone already: nothing keeps the loop
                }
                current.shown
                    = spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)) != FALSE; }, k_ui_wait_seconds);
                gtk_widget_destroy(GTK_WIDGET(window));
                return G_SOURCE_REMOVE;
            },
            &job);
        return {};
    });

    auto const ran = job.app.run(std::move(context));
    ASSERT_TRUE(ran.has_value()) << ran.error().text;
    EXPECT_TRUE(job.shown) << "the launch ended without a window: it took the owner that went away for a hand-over";
    EXPECT_TRUE(owner.ended_by_a_call()) << "the launch never reached the owner of the name";
}

INSTANTIATE_TEST_SUITE_P(Vanishing, LaunchAfterTheOwnerEnded,
    ::testing::Values(VanishingCase { "when_asked_for_its_actions", "first-call" },
        VanishingCase { "when_handed_the_launch", "activation" }),
    [](auto const& param_info) { return std::string { param_info.param.name }; });

} // namespace
} // namespace tavrin::shell
