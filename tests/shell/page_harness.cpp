/*
 * Helpers for tests that need the real window and web view under the test display. spin_until runs
 * the GLib main loop until a condition holds or time runs out, and both other helpers wait through
 * it. run_in_page starts an async function in the view and returns its result as JSON text or an
 * "error: " text. with_loaded_page gives the view folders of its own, installs the command
 * handler, and from the app's setup queues an idle callback. That callback waits for the page to
 * load and render, runs the test body, then destroys the window.
 */
#include "page_harness.h"

#include "app/shell_config.h"
#include "support/process_tag.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace tavrin::shell::testing {

bool spin_until(std::function<bool()> const& done, double seconds)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the deadline, so one already true returns true even with a
    // zero wait.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // A non-blocking iteration, so the deadline is checked between events; the 2 ms sleep only
        // when nothing is pending keeps the wait from spinning the CPU.
        g_main_context_iteration(nullptr, FALSE);
        if (!g_main_context_pending(nullptr)) {
            g_usleep(2000);
        }
    }
    return true;
}

std::string run_in_page(WebKitWebView* view, std::string const& function_body, double seconds)
{
    // The answer may come after this gives up waiting; the slot outlives it.
    using Slot = std::shared_ptr<std::optional<std::string>>;
    // The callback owns a heap copy of this shared pointer and frees it, so a late answer still
    // writes to a live optional after this function has returned.
    Slot const result = std::make_shared<std::optional<std::string>>();
    webkit_web_view_call_async_javascript_function(
        view, function_body.c_str(), static_cast<gssize>(function_body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* async, gpointer data) {
            std::unique_ptr<Slot> const slot(static_cast<Slot*>(data));
            auto& out = **slot;
            GError* error = nullptr;
            JSCValue* value
                = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async, &error);
            if (value == nullptr) {
                // Failures become text starting "error: ", which a JSON result cannot be, since
                // JSON strings come back quoted.
                out = std::string("error: ") + (error != nullptr ? error->message : "unknown");
                if (error != nullptr) {
                    g_error_free(error);
                }
                return;
            }
            gchar* json = jsc_value_to_json(value, 0);
            // A value that has no JSON form is given as "undefined".
            out = json != nullptr ? json : "undefined";
            g_free(json);
            g_object_unref(value);
        },
        new Slot(result));
    if (!spin_until([&] { return result->has_value(); }, seconds)) {
        return "error: the page did not answer in time";
    }
    return **result;
}

void with_loaded_page(CommandHandler handler, std::function<void(DesktopApp&)> const& body)
{
    // Uses the context built from the generated page assets.
    with_loaded_page(generated_context(AssetMap(k_page_assets)), std::move(handler), body);
}

void with_loaded_page(AppContext context, CommandHandler handler, std::function<void(DesktopApp&)> const& body)
{
    char const* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display != nullptr && *display != '\0')
        << "DISPLAY is not set: start the test services (tests/servers/start-all) for the virtual display";

    // The view's own data and cache folders go to a folder of this test,
    // never into the home folder.
    std::filesystem::path const home
        = std::filesystem::temp_directory_path() / ("tavrin-shell-test-" + test_names::process_tag());
    std::filesystem::create_directories(home);
    // Set, overwriting any existing value, before the app is created so the view's data and cache
    // land under the test folder.
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);

    // The idle callback gets a pointer to this frame's job, which stays valid while run is active
    // here.
    struct Job {
        DesktopApp app;
        std::function<void(DesktopApp&)> const* body;
        bool ran = false;
    } job { {}, &body };
    job.app.set_command_handler(std::move(handler));
    job.app.set_setup([&job](AppHandle) -> std::expected<void, host::SetupFailure> {
        // The page loads once the loop runs again; the body runs after that.
        g_idle_add(
            [](gpointer data) -> gboolean {
                auto& current = *static_cast<Job*>(data);
                WebKitWebView* view = current.app.main_view();
                // Loaded means WebKit reports no load in progress and the view has an address.
                bool const loaded = spin_until(
                    [&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) != nullptr; }, 30);
                EXPECT_TRUE(loaded) << "the page did not load";
                // The page renders its frame after the script has run.
                spin_until([&] { return run_in_page(view, "return !!document.querySelector('.app');") == "true"; },
                    k_ui_wait_seconds);
                // The body runs only after a successful load, but ran is set and the window
                // destroyed either way, so a failed load still ends the run.
                if (loaded) {
                    (*current.body)(current.app);
                }
                current.ran = true;
                gtk_widget_destroy(GTK_WIDGET(current.app.main_window()));
                return G_SOURCE_REMOVE;
            },
            &job);
        return {};
    });
    auto result = job.app.run(std::move(context));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_TRUE(job.ran);
    std::error_code ignored;
    // The error_code form keeps a failed cleanup from throwing at the end of a test.
    std::filesystem::remove_all(home, ignored);
}

} // namespace tavrin::shell::testing
