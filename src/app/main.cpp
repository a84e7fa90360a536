// The program's entry: assembles the desktop shell around the core, builds
// the application context on a thread of its own, and runs the shell until
// its window is closed. A start that cannot go on ends with status 101; a
// launch while the program already runs presents its window and ends with 0.

#include "app/shell_config.h"
#include "core/dispatcher.h"
#include "core/setup.h"
#include "host/runtime.h"
#include "shell/desktop_app.h"
#include "updates/built_in.h"
#include "updates/register_updater.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <expected>
#include <optional>
#include <pthread.h>

namespace {

using namespace tavrin;

constexpr int k_fatal_exit = 101;
constexpr std::size_t k_context_stack = 8 * 1024 * 1024;

enum class ContextFailure { NoThread, BuildFailed };

struct ContextJob {
    std::optional<shell::AppContext> context;
};

void* context_thread_main(void* data)
{
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context.emplace(shell::build_app_context(shell::AssetMap(shell::k_page_assets)));
    } catch (...) {
        job->context.reset(); // reported by the waiting thread
    }
    return nullptr;
}

// Builds the context on a thread with a large stack and waits for it.
std::expected<shell::AppContext, ContextFailure> build_context_on_thread()
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return std::unexpected(ContextFailure::NoThread);
    }
    ContextJob job;
    pthread_t thread {};
    bool const started = pthread_attr_setstacksize(&attributes, k_context_stack) == 0
        && pthread_create(&thread, &attributes, &context_thread_main, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        return std::unexpected(ContextFailure::NoThread);
    }
    pthread_setname_np(thread, "app-context");
    if (pthread_join(thread, nullptr) != 0 || !job.context) {
        return std::unexpected(ContextFailure::BuildFailed);
    }
    return std::move(*job.context);
}

shell::Automation automation_requested([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
#ifdef TAVRIN_TEST_HOOKS
    // Test builds only: a browser-automation driver starts the program with
    // this flag to take over its view.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) {
            return shell::Automation::On;
        }
    }
#endif
    return shell::Automation::Off;
}

// Ends the process without waiting for tasks still running on the runtime
// (a mail-server session may sit in a network wait): nothing of the core
// needs an exit step, and the database survives a cut-off writer.
[[noreturn]] void end_process(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

int main(int argc, char** argv)
{
    shell::Automation const automation = automation_requested(argc, argv);

    shell::DesktopApp app;

    // The updater component and its UpdateState, before the setup hook, so
    // the update commands find both from the first call on.
    if (!updates::register_updater(app.states(), updates::built_in_updater_settings())) {
        std::fputs("the updater was registered twice\n", stderr);
        return k_fatal_exit;
    }

    host::Runtime runtime;
    app.set_setup([](shell::AppHandle handle) {
        return core::setup_app(
            handle.folders, handle.states, core::KeyringWait { "Close the window or press Ctrl-C to stop." });
    });
    app.set_command_handler(
        [&app, &runtime](host::CommandCall& call) { return core::dispatch_command(call, app.states(), runtime); });

    auto context = build_context_on_thread();
    if (!context) {
        if (context.error() == ContextFailure::NoThread) {
            std::fputs("unable to create thread with 8MiB stack\n", stderr);
        } else {
            std::fputs("the generated application context failed during creation\n", stderr);
        }
        return k_fatal_exit;
    }

    auto ran = app.run(std::move(*context), automation);
    if (!ran) {
        if (ran.error().kind == shell::RunFailure::SetupFailed) {
            end_process(EXIT_FAILURE); // the shell has printed the hook's message
        }
        std::fprintf(stderr, "Desktop startup failed: %s\n", ran.error().text.c_str());
        end_process(k_fatal_exit);
    }
    end_process(EXIT_SUCCESS);
}
