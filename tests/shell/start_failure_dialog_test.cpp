// A setup hook that fails after the window has opened: the shell shows its
// text in a dialog, with the data folder it was given, instead of the page.

#include "app/shell_config.h"
#include "page_harness.h"
#include "shell/desktop_app.h"
#include "shell/page/asset_map.h"
#include "support/temp_folder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <string>

namespace tavrin::shell {
namespace {

using testing::k_ui_wait_seconds;
using testing::spin_until;

// Holds what the idle check saw on the dialog as plain copies, so the assertions can run after
// run() has returned and the widgets are destroyed; main_window_gone records whether main_window()
// was already null while the dialog was mapped.
struct ShownDialog {
    std::string title;
    std::string text;
    std::string secondary_text;
    bool main_window_gone = false;
};

// Walks every toplevel and keeps the last mapped message dialog in list order, so it returns null
// while no such dialog is on screen; a dialog that exists but is not yet mapped does not count.
GtkMessageDialog* shown_message_dialog()
{
    GtkMessageDialog* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
            found = GTK_MESSAGE_DIALOG(item->data);
        }
    }
    // Only the list cells are released here; the windows in it are left alone.
    g_list_free(windows);
    return found;
}

// g_object_get hands back a newly allocated copy of the string property, which is copied and then
// freed; an unset property (null) gives an empty string.
std::string text_property(GtkMessageDialog* dialog, char const* name)
{
    gchar* value = nullptr;
    g_object_get(dialog, name, &value, nullptr);
    std::string text = value != nullptr ? value : "";
    g_free(value);
    return text;
}

// The hook queues a check and then fails, so the check runs only after the shell has reacted to
// the failure: by then the dialog should be showing and the page's window gone.
TEST(StartFailureDialog, ShowsTheHooksTextAndTheDataFolderUntilClosed)
{
    char const* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display != nullptr && *display != '\0') << "DISPLAY is not set: start the test services";
    // The data folder is put under a temporary folder, so the path the dialog shows is known:
    // XDG_DATA_HOME/dev.tavrin.mail.
    test_folders::TempFolder const home("tavrin-start-failure");
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), 1);

    struct Job {
        DesktopApp app;
        std::optional<ShownDialog> seen;
    } job;
    job.app.set_setup([&job](AppHandle) -> std::expected<void, host::SetupFailure> {
        // Looked at once the loop runs again, as the user would see it.
        g_idle_add(
            [](gpointer data) -> gboolean {
                auto& current = *static_cast<Job*>(data);
                GtkMessageDialog* dialog = nullptr;
                // The found dialog is kept through the predicate itself, so after a timeout dialog
                // is still null and the branch below is taken.
                spin_until([&] { return (dialog = shown_message_dialog()) != nullptr; }, k_ui_wait_seconds);
                if (dialog == nullptr) {
                    // The test fails below; closing what is open ends the run.
                    GList* windows = gtk_window_list_toplevels();
                    g_list_foreach(
                        windows, [](gpointer window, gpointer) { gtk_widget_destroy(GTK_WIDGET(window)); }, nullptr);
                    g_list_free(windows);
                    return G_SOURCE_REMOVE;
                }
                // main_window() is read while the dialog is up, which is when the page's window
                // should already have been destroyed.
                current.seen = ShownDialog { gtk_window_get_title(GTK_WINDOW(dialog)), text_property(dialog, "text"),
                    text_property(dialog, "secondary-text"), current.app.main_window() == nullptr };
                // The response stands in for the user closing the dialog, which, like the branch
                // above, lets the run end.
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
                return G_SOURCE_REMOVE;
            },
            &job);
        // Returned after the idle is queued, so the check waits for the shell's handling of this
        // failure.
        return std::unexpected(
            host::SetupFailure { "Cannot open the mail database: Database: file is not a database" });
    });

    auto const ran = job.app.run(generated_context(AssetMap(k_page_assets)));
    // A failed setup must surface from run() as an error even though the dialog was shown and
    // answered.
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().kind, RunFailure::SetupFailed);
    ASSERT_TRUE(job.seen.has_value()) << "no dialog was shown";
    EXPECT_EQ(job.seen->title, "TAVRIN Mail");
    EXPECT_EQ(job.seen->text, "Failed to setup app: Cannot open the mail database: Database: file is not a database");
    // The expected folder is built from the XDG_DATA_HOME set above, the same folder the shell was
    // given.
    EXPECT_EQ(job.seen->secondary_text, "Data folder: " + (home.path() / "data" / "dev.tavrin.mail").string());
    EXPECT_TRUE(job.seen->main_window_gone) << "the page's window stayed beside the dialog";
}

} // namespace
} // namespace tavrin::shell
