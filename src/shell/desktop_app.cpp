#include "shell/desktop_app.h"

#include "shell/gobject_ptr.h"
#include "shell/page_bridge.h"
#include "shell/page_scheme.h"
#include "shell/shell_folders.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>

namespace tavrin::shell {

struct DesktopApp::Running {
    AppContext context;
    ShellFolders folders;
    PageServer server;
    GObjectPtr<WebKitWebContext> web_context;
    GObjectPtr<WebKitUserContentManager> content;
    std::unique_ptr<PageBridge> bridge;
    GtkWindow* window = nullptr;     // owned by GTK; null once destroyed
    WebKitWebView* view = nullptr;   // owned by the window
    std::optional<RunError> failure;

    explicit Running(AppContext built)
        : context(std::move(built)), folders(context.config.identifier),
          server(context.assets, context.config.security_policy)
    {
    }
};

namespace {

#ifdef TAVRIN_TEST_HOOKS
constexpr bool k_automation_built = true;
#else
constexpr bool k_automation_built = false;  // browser automation exists in test builds only
#endif

std::string pixbuf_error_text(GError* error)
{
    return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

// The window icon from the embedded PNG images; none when they do not load.
GList* icon_list(const std::vector<IconImage>& images)
{
    GList* list = nullptr;
    for (const IconImage& image : images) {
        GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
        GError* error = nullptr;
        if (!loader || !gdk_pixbuf_loader_write(loader.get(), image.data(), image.size(), &error) ||
            !gdk_pixbuf_loader_close(loader.get(), &error)) {
            std::fprintf(stderr, "window icon not loaded: %s\n", pixbuf_error_text(error).c_str());
            if (error != nullptr) {
                g_error_free(error);
            }
            continue;
        }
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
        list = g_list_append(list, g_object_ref(pixbuf));
    }
    return list;
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    // The window shows only the embedded page: navigating anywhere else is
    // refused rather than loaded.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(
        webkit_navigation_policy_decision_get_navigation_action(navigation));
    const std::string_view uri = webkit_uri_request_get_uri(request);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
        !uri.starts_with(std::string(k_page_scheme) + "://")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

#ifdef TAVRIN_TEST_HOOKS
WebKitWebView* hand_over_view(WebKitAutomationSession*, gpointer data)
{
    return static_cast<WebKitWebView*>(data);
}
#endif

}  // namespace

DesktopApp::DesktopApp() = default;

DesktopApp::~DesktopApp() = default;

GtkWindow* DesktopApp::main_window() const
{
    return m_running ? m_running->window : nullptr;
}

WebKitWebView* DesktopApp::main_view() const
{
    return m_running ? m_running->view : nullptr;
}

void DesktopApp::open_window(const WindowSettings& settings, Automation automation)
{
    Running& state = *m_running;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
    gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable ? TRUE : FALSE);
    if (settings.min_width || settings.min_height) {
        GdkGeometry geometry{};
        geometry.min_width = settings.min_width.value_or(0);
        geometry.min_height = settings.min_height.value_or(0);
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (GList* icons = icon_list(state.context.window_icon)) {
        gtk_window_set_icon_list(GTK_WINDOW(window), icons);
        g_list_free_full(icons, g_object_unref);
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.web_context.get(),
                                              "user-content-manager", state.content.get(),
                                              "is-controlled-by-automation",
                                              k_automation_built && automation == Automation::On ? TRUE : FALSE,
                                              nullptr));
    WebKitSettings* view_settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(view_settings, settings.dev_tools ? TRUE : FALSE);
    // The page is plain document content: painting it without a GL context
    // keeps the graphics stack's buffers out of the web process (over 100 MB
    // of its start-up memory) and changes nothing the page shows.
    webkit_settings_set_hardware_acceleration_policy(view_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
#ifdef TAVRIN_TEST_HOOKS
    // An automation session that ends asks the view to close; the page
    // itself may not close the window, so this is for automation only.
    if (automation == Automation::On) {
        g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    }
#endif
    // Closing the window ends the loop and so the process.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer running_state) {
                         auto* owner = static_cast<Running*>(running_state);
                         owner->window = nullptr;
                         owner->view = nullptr;
                         owner->bridge->attach(nullptr);
                         if (gtk_main_level() > 0) {
                             gtk_main_quit();
                         }
                     }),
                     &state);
    if (state.window == nullptr) {
        state.window = GTK_WINDOW(window);
        state.view = view;
        state.bridge->attach(view);
    }
    webkit_web_view_load_uri(view, page_uri(settings.url).c_str());
    if (settings.visible) {
        gtk_widget_show_all(window);
    }
}

// Once the loop runs: the configured windows first, then the setup hook,
// before the loop can deliver any command call.
void DesktopApp::on_loop_ready(Automation automation)
{
    Running& state = *m_running;
#ifdef TAVRIN_TEST_HOOKS
    if (automation == Automation::On) {
        webkit_web_context_set_automation_allowed(state.web_context.get(), TRUE);
    }
#endif
    for (const WindowSettings& settings : state.context.config.windows) {
        open_window(settings, automation);
    }
#ifdef TAVRIN_TEST_HOOKS
    if (automation == Automation::On && state.view != nullptr) {
        g_signal_connect(state.web_context.get(), "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
                             g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), view);
                         }),
                         state.view);
    }
#endif
    if (m_setup) {
        auto setup = m_setup(AppHandle{m_states, state.folders});
        if (!setup) {
            std::fprintf(stderr, "Failed to setup app: %s\n", setup.error().text.c_str());
            state.failure = RunError{RunFailure::SetupFailed, setup.error().text};
            gtk_main_quit();
        }
    }
}

std::expected<void, RunError> DesktopApp::run(AppContext context, Automation automation)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected(RunError{RunFailure::NoDisplay, "cannot open the display"});
    }
    m_running = std::make_unique<Running>(std::move(context));
    Running& running = *m_running;
    running.context.assets.prepare();

    running.web_context.reset(webkit_web_context_new());
    // One page that never browses: no caches for pages left behind or for
    // resources of other sites.
    webkit_web_context_set_cache_model(running.web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The web process runs confined; must be set before it is started.
    webkit_web_context_set_sandbox_enabled(running.web_context.get(), TRUE);
    running.server.install(running.web_context.get());
    running.content.reset(webkit_user_content_manager_new());
    running.bridge = std::make_unique<PageBridge>(running.content.get(), std::string(k_page_scheme),
                                                  [this](core::CommandCall& call) { return m_handler && m_handler(call); });

    struct Ready {
        DesktopApp* app;
        Automation automation;
    };
    Ready ready{this, automation};
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            const auto& [app, mode] = *static_cast<Ready*>(data);
            app->on_loop_ready(mode);
            return G_SOURCE_REMOVE;
        },
        &ready, nullptr);

    gtk_main();

    if (running.window != nullptr) {
        gtk_widget_destroy(GTK_WIDGET(running.window));
    }
    if (running.failure) {
        return std::unexpected(*running.failure);
    }
    return {};
}

}  // namespace tavrin::shell
