#pragma once
// The desktop shell: one single-instance GTK application, the configured
// window showing the embedded page in a WebKit view, the state registry, the
// setup hook and the command handler. Everything here runs on the main
// thread except what the bridge explicitly queues back to it.

#include "base/app_folders.h"
#include "host/command_call.h"
#include "host/setup_failure.h"
#include "host/state_registry.h"
#include "shell/app_context.h"
#include "shell/permissions/call_authority.h"
#include "shell/setup_worker.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>

typedef struct _GApplication GApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace tavrin::shell {

enum class RunFailure {
    NoDisplay, // the toolkit could not start
    NotRegistered, // the application could not claim its identifier
    SetupFailed, // the setup hook failed; its message is already printed
};

struct RunError {
    RunFailure kind;
    std::string text;
};

class DesktopApp;

// What the hook and the handler are given: the shell's registry and folders.
struct AppHandle {
    host::StateRegistry& states;
    base::FolderResolver const& folders;
};

// Called once, on a thread of its own (see run).
using SetupHook = std::function<std::expected<void, host::SetupFailure>(AppHandle)>;
// Takes the call and returns whether it knew its name.
using CommandHandler = std::function<bool(host::CommandCall&)>;

enum class Automation { Off, On };

class DesktopApp {
public:
    DesktopApp();
    ~DesktopApp();
    DesktopApp(DesktopApp const&) = delete;
    DesktopApp& operator=(DesktopApp const&) = delete;

    [[nodiscard]] host::StateRegistry& states()
    {
        return *m_states;
    }
    void set_setup(SetupHook hook)
    {
        m_setup = std::move(hook);
    }
    void set_command_handler(CommandHandler handler)
    {
        m_handler = std::move(handler);
    }

    // Starts the toolkit and claims the application identifier on the
    // session bus. When another process of the same identifier already runs,
    // asks it to present its window and returns, successfully, once it has
    // taken the request; one that went away meanwhile (it had just ended)
    // leaves this process to become the running one.
    // Otherwise creates the windows, calls the setup hook once, loads the
    // pages once it succeeded and runs the event loop until the window is
    // closed; a later launch presents it. The hook runs on a thread of its
    // own while the loop turns: a close while it still runs ends the program
    // without waiting for it.
    // SIGTERM, SIGINT and SIGHUP close the window as its close button does.
    // A failed setup hook is printed, its advice on the lines after it, and,
    // without automation, shown in a dialog; the loop ends when the user
    // closes it.
    // With automation on the view is handed to a browser-automation session
    // that asks for it; builds without TAVRIN_TEST_HOOKS ignore it.
    [[nodiscard]] std::expected<void, RunError> run(AppContext context, Automation automation = Automation::Off);

    // For tests that look at the running window; null before run.
    [[nodiscard]] GtkWindow* main_window() const;
    [[nodiscard]] WebKitWebView* main_view() const;

private:
    struct Running;

    static void on_activate(GApplication* application, void* self);
    void on_loop_ready(Automation automation);
    void finish_setup(SetupWorker::Outcome outcome, Automation automation);
    void load_pages();
    void fail_setup(host::SetupFailure const& failure, Automation automation);
    void close_on_signal();
    bool route_call(host::CommandCall& call, CallSource source);
    WebKitWebView* open_window(WindowSettings const& settings, Automation automation);

    // Shared with a setup hook that may outlive the run (see SetupWorker).
    std::shared_ptr<host::StateRegistry> m_states = std::make_shared<host::StateRegistry>();
    SetupHook m_setup;
    CommandHandler m_handler;
    std::unique_ptr<Running> m_running;
    Automation m_automation = Automation::Off;
};

} // namespace tavrin::shell
