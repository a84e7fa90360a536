#include "shell/desktop_app.h"

#include "base/app_folders.h"
#include "base/glib_owned.h"
#include "shell/close_signals.h"
#include "shell/components/component_host.h"
#include "shell/components/component_operations.h"
#include "shell/page/page_bridge.h"
#include "shell/page/page_scheme.h"
#include "shell/page/sandbox_instances.h"
#include "shell/page/script_dialogs.h"
#include "shell/setup_worker.h"
#include "shell/single_instance.h"
#include "shell/start_failure_dialog.h"

#include <algorithm>
#include <cstdio>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>
#include <webkit2/webkit2.h>

namespace tavrin::shell {

struct DesktopApp::Running {
    AppContext context;
    base::UserFolders folders;
    PageServer server;
    ComponentHost components;
    CallAuthority authority;
    base::GObjectPtr<GtkApplication> application;
    base::GObjectPtr<WebKitWebContext> web_context;
    base::GObjectPtr<WebKitUserContentManager> content;
    std::unique_ptr<PageBridge> bridge;
    bool activated = false; // the windows have been opened
    GtkWindow* window = nullptr; // owned by GTK; null once destroyed
    WebKitWebView* view = nullptr; // owned by the window
    std::optional<RunError> failure;
    bool failure_shown = false; // the start-up failure is on screen until the user closes it
    std::unique_ptr<SetupWorker> setup; // the setup hook, while it runs and until the loop ends

    // The exact addresses of the configured windows' pages: the only ones a
    // view may show.
    std::vector<std::string> own_pages;

    explicit Running(AppContext built)
        : context(std::move(built))
        , server(context.assets, context.config.security_policy)
        , components(context)
        , authority(context.permissions)
    {
        for (WindowSettings const& settings : context.config.windows) {
            own_pages.push_back(page_uri(settings.url));
        }
    }

    // Once the windows are gone. The sandbox folders go first: a
    // browser-automation driver ends this process as soon as the context
    // is gone. Dropping the context then ends the web process in order
    // instead of leaving it to notice that this process has ended.
    void end_web_processes()
    {
        remove_sandbox_instances(g_get_user_runtime_dir(), getpid());
        bridge.reset();
        content.reset();
        web_context.reset();
    }
};

namespace {

#ifdef TAVRIN_TEST_HOOKS
constexpr bool k_automation_built = true;
#else
constexpr bool k_automation_built = false; // browser automation exists in test builds only
#endif
#ifdef TAVRIN_INSPECTOR
constexpr bool k_inspector_built = true;
#else
constexpr bool k_inspector_built = false; // the developer tools exist in builds that ask for them
#endif

std::string error_text(GError* error)
{
    return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

// The window icon from the embedded PNG images; none when they do not load.
base::GObjectListPtr icon_list(std::vector<IconImage> const& images)
{
    GList* list = nullptr;
    for (IconImage const& image : images) {
        base::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
        GError* error = nullptr;
        if (!loader || !gdk_pixbuf_loader_write(loader.get(), image.data(), image.size(), &error)
            || !gdk_pixbuf_loader_close(loader.get(), &error)) {
            base::GErrorPtr const failure(error);
            std::fprintf(stderr, "window icon not loaded: %s\n", error_text(failure.get()).c_str());
            continue;
        }
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
        list = g_list_append(list, g_object_ref(pixbuf));
    }
    return base::GObjectListPtr(list);
}

gboolean decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer own_pages)
{
    // The window shows only the embedded page at its own address: any other
    // address, of our scheme or not, is refused rather than loaded, in the
    // window and in any frame inside it.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
        && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest* request
        = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
    std::string_view const uri = webkit_uri_request_get_uri(request);
    auto const& pages = *static_cast<std::vector<std::string> const*>(own_pages);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || std::ranges::find(pages, uri) == pages.end()) {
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

} // namespace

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

WebKitWebView* DesktopApp::open_window(WindowSettings const& settings, Automation automation)
{
    Running& state = *m_running;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
    gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable ? TRUE : FALSE);
    if (settings.min_width || settings.min_height) {
        GdkGeometry geometry {};
        geometry.min_width = settings.min_width.value_or(0);
        geometry.min_height = settings.min_height.value_or(0);
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (auto const icons = icon_list(state.context.window_icon)) {
        gtk_window_set_icon_list(GTK_WINDOW(window), icons.get());
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.web_context.get(),
        "user-content-manager", state.content.get(), "is-controlled-by-automation",
        k_automation_built && automation == Automation::On ? TRUE : FALSE, nullptr));
    WebKitSettings* view_settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(view_settings, settings.dev_tools || k_inspector_built ? TRUE : FALSE);
    // The page is plain document content: painting it without a GL context
    // keeps the graphics stack's buffers out of the web process (over 100 MB
    // of its start-up memory) and changes nothing the page shows.
    webkit_settings_set_hardware_acceleration_policy(view_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), &state.own_pages);
    answer_script_dialogs(view);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
#ifdef TAVRIN_TEST_HOOKS
    // An automation session that ends asks the view to close; the page
    // itself may not close the window, so this is for automation only.
    if (automation == Automation::On) {
        g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    }
#endif
    state.components.add_window(HostWindow { settings.label, GTK_WINDOW(window), view });
    // Closing the window ends the application and so the process.
    gtk_window_set_application(GTK_WINDOW(window), state.application.get());
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* closing, gpointer running_state) {
        auto* owner = static_cast<Running*>(running_state);
        for (HostWindow const& known : owner->components.windows()) {
            if (GTK_WIDGET(known.window) == closing) {
                owner->components.remove_window(known.label);
                break;
            }
        }
        owner->window = nullptr;
        owner->view = nullptr;
        owner->bridge->attach(nullptr);
        if (!owner->failure_shown) {
            g_application_quit(G_APPLICATION(owner->application.get()));
        }
    }),
        &state);
    if (state.window == nullptr) {
        state.window = GTK_WINDOW(window);
        state.view = view;
        state.bridge->attach(view, settings.label);
    }
    if (settings.visible) {
        gtk_widget_show_all(window);
    }
    return view;
}

// Every call of the page passes the permission set: a component operation
// runs only with a grant, anything else is the program's own command.
bool DesktopApp::route_call(host::CommandCall& call, CallSource source)
{
    Running& state = *m_running;
    switch (state.authority.route(call.name(), source)) {
    case CallRoute::Refused:
        call.reject(CallAuthority::refusal(call.name()));
        return true;
    case CallRoute::Component:
        return run_operation(state.components, source.window, call);
    case CallRoute::Command:
        break;
    }
    return m_handler && m_handler(call);
}

// The first activation opens the windows; every later one comes from
// another launch, which ends once this process has shown its window. The
// application's listeners in the page hear of it as "activated".
void DesktopApp::on_activate(GApplication*, gpointer self)
{
    auto& app = *static_cast<DesktopApp*>(self);
    Running& state = *app.m_running;
    if (state.activated) {
        if (state.window != nullptr) {
            gtk_window_present(state.window);
        }
        state.components.application_events().emit("activated", nullptr);
        return;
    }
    state.activated = true;
    app.on_loop_ready(app.m_automation);
}

// Once the application runs: the configured windows first, then the setup
// hook, then the pages, so that no command call comes before the hook is done.
void DesktopApp::on_loop_ready(Automation automation)
{
    Running& state = *m_running;
#ifdef TAVRIN_TEST_HOOKS
    if (automation == Automation::On) {
        webkit_web_context_set_automation_allowed(state.web_context.get(), TRUE);
    }
#endif
    for (WindowSettings const& settings : state.context.config.windows) {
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
    if (!m_setup) {
        load_pages();
        return;
    }
#ifdef TAVRIN_TEST_HOOKS
    // A browser-automation driver takes the view as soon as its session
    // starts and runs its scripts in whatever the view shows then: under
    // automation the hook runs here, in the loop's ready step, so that the
    // page is loading by the time the driver has the view.
    if (automation == Automation::On) {
        finish_setup(m_setup(AppHandle { *m_states, state.folders }), automation);
        return;
    }
#endif
    // The hook waits on the credential store, which may wait on its user to
    // unlock or create a keyring: on a thread of its own, so that the loop
    // keeps turning and the window still closes meanwhile. The pages load
    // only after it succeeded, so no command call comes before it.
    state.setup = std::make_unique<SetupWorker>(
        [hook = m_setup, states = m_states, folders = base::UserFolders {}] {
            return hook(AppHandle { *states, folders });
        },
        [this, automation](SetupWorker::Outcome outcome) { finish_setup(std::move(outcome), automation); });
}

void DesktopApp::finish_setup(SetupWorker::Outcome outcome, Automation automation)
{
    if (m_running->window == nullptr) {
        return; // closed while the start waited: the program is ending
    }
    if (!outcome) {
        fail_setup(outcome.error(), automation);
        return;
    }
    load_pages();
}

// The pages start once the core is set up: a start that failed starts no web
// process at all. Only the windows still open get theirs.
void DesktopApp::load_pages()
{
    Running& state = *m_running;
    auto const& configured = state.context.config.windows;
    for (HostWindow const& open : state.components.windows()) {
        auto const settings = std::ranges::find(configured, open.label, &WindowSettings::label);
        if (settings != configured.end()) {
            webkit_web_view_load_uri(open.view, page_uri(settings->url).c_str());
        }
    }
}

// The page has not been loaded and never will be: no command is answered. A
// browser-automation driver sees the failure as the program ending; a
// person sees it in a dialog before the program ends.
void DesktopApp::fail_setup(host::SetupFailure const& failure, Automation automation)
{
    Running& state = *m_running;
    std::string const message = "Failed to setup app: " + failure.text;
    std::fprintf(stderr, "%s\n", message.c_str());
    if (!failure.advice.empty()) {
        std::fprintf(stderr, "%s\n", failure.advice.c_str());
    }
    state.failure = RunError { RunFailure::SetupFailed, failure.text };
    if (automation == Automation::On) {
        g_application_quit(G_APPLICATION(state.application.get()));
        return;
    }
    state.failure_shown = true;
    if (state.window != nullptr) {
        gtk_widget_destroy(GTK_WIDGET(state.window));
    }
    auto folder = state.folders.app_data_folder();
    auto const icons = icon_list(state.context.window_icon);
    show_start_failure(state.application.get(),
        StartFailure { state.context.product.name, message, folder ? std::optional(std::move(*folder)) : std::nullopt },
        icons.get());
}

// A termination signal closes the program as the window's close button
// does; before the window exists, or once it is gone, it ends the loop.
void DesktopApp::close_on_signal()
{
    Running& state = *m_running;
    if (state.window != nullptr && gtk_widget_get_realized(GTK_WIDGET(state.window))) {
        gtk_window_close(state.window);
        return;
    }
    if (state.window != nullptr) {
        gtk_widget_destroy(GTK_WIDGET(state.window)); // not on screen yet: nothing to ask
        return;
    }
    g_application_quit(G_APPLICATION(state.application.get()));
}

std::expected<void, RunError> DesktopApp::run(AppContext context, Automation automation)
{
    // Named after the identifier, as the desktop entry is, so that desktops
    // group the window under the entry (the window's WM_CLASS on X11).
    // The toolkit's start sets the class from the name, capitalised; it is
    // put back after.
    g_set_prgname(context.config.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected(RunError { RunFailure::NoDisplay, "cannot open the display" });
    }
    gdk_set_program_class(context.config.identifier.c_str());
    m_running = std::make_unique<Running>(std::move(context));
    m_automation = automation;
    Running& running = *m_running;

    // Claimed before anything else is made: a launch that finds the
    // application running hands over to it and ends.
    auto const claimed = claim_instance(running.application, application_id(running.context, running.folders));
    if (!claimed) {
        return std::unexpected(RunError { RunFailure::NotRegistered, claimed.error() });
    }
    if (*claimed == Instance::HandedOver) {
        return {};
    }
    GApplication* application = G_APPLICATION(running.application.get());

    running.context.assets.prepare();
    // The page stores nothing by design, so neither does its view: no
    // website data or cache on disk.
    running.web_context.reset(webkit_web_context_new_ephemeral());
    // One page that never browses: no caches for pages left behind or for
    // resources of other sites.
    webkit_web_context_set_cache_model(running.web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The web process runs confined; must be set before it is started.
    webkit_web_context_set_sandbox_enabled(running.web_context.get(), TRUE);
    running.server.install(running.web_context.get());
    running.content.reset(webkit_user_content_manager_new());
    running.bridge = std::make_unique<PageBridge>(running.content.get(), running.own_pages,
        [this](host::CommandCall& call, CallSource source) { return route_call(call, source); });

    g_signal_connect(application, "activate", G_CALLBACK(&DesktopApp::on_activate), this);
    {
        CloseSignals const signals([this] { close_on_signal(); });
        g_application_run(application, 0, nullptr);
    }
    running.setup.reset(); // a hook still waiting has nothing left to hand back to

    if (running.window != nullptr) {
        gtk_widget_destroy(GTK_WIDGET(running.window));
    }
    running.end_web_processes();
    if (running.failure) {
        return std::unexpected(*running.failure);
    }
    return {};
}

} // namespace tavrin::shell
