#include "shell/single_instance.h"

#include "base/log.h"

#include <chrono>
#include <gtk/gtk.h>
#include <string>
#include <utility>

namespace tavrin::shell {
namespace {

// How long a launch keeps claiming a name whose owner went away, and its
// pause between attempts: the bus lets go of the name of a program that
// ended within moments, even on a loaded machine.
constexpr auto k_claim_patience = std::chrono::seconds(2);
constexpr auto k_claim_pause = std::chrono::milliseconds(100);
// How long a launch waits for the running instance to confirm the hand-over.
// One that is busy for longer is alive and holds the activation in its queue.
constexpr int k_hand_over_answer_ms = 5000;

// What the bus or the owner of the name answers a call to the running
// instance when that instance has gone, or is going, away.
bool owner_went_away(GError const* error)
{
    if (error == nullptr || error->domain != G_DBUS_ERROR) {
        return false;
    }
    switch (error->code) {
    case G_DBUS_ERROR_NO_REPLY: // it ended with the call unanswered
    case G_DBUS_ERROR_SERVICE_UNKNOWN: // it had ended before the call reached it
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_UNKNOWN_METHOD: // it is quitting: its objects go before its name
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
    case G_DBUS_ERROR_UNKNOWN_INTERFACE:
        return true;
    default:
        return false;
    }
}

struct FailedClaim {
    char const* step; // what the launch could not do, for the text
    base::GErrorPtr error;
};

std::expected<Instance, FailedClaim> attempt_claim(GApplication* application)
{
    GError* raw_error = nullptr;
    if (!g_application_register(application, nullptr, &raw_error)) {
        return std::unexpected(FailedClaim { "cannot register the application ", base::GErrorPtr(raw_error) });
    }
    if (!g_application_get_is_remote(application)) {
        return Instance::Running;
    }
    // Taken before the run: the application lets go of them once it has run.
    base::GObjectPtr<GDBusConnection> const bus(
        G_DBUS_CONNECTION(g_object_ref(g_application_get_dbus_connection(application))));
    std::string const path = g_application_get_dbus_object_path(application);
    // Sends the activation to the running instance; it asks for no answer.
    g_application_run(application, 0, nullptr);
    // The instance answers this question after it has handled the activation
    // (both on its main loop, in order), so an answer shows the activation
    // reached a live instance rather than one that has just ended.
    base::GVariantPtr const answer(g_dbus_connection_call_sync(bus.get(), g_application_get_application_id(application),
        path.c_str(), "org.gtk.Actions", "DescribeAll", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, k_hand_over_answer_ms,
        nullptr, &raw_error));
    base::GErrorPtr error(raw_error);
    if (answer || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        return Instance::HandedOver;
    }
    return std::unexpected(FailedClaim { "cannot hand over to the running application ", std::move(error) });
}

} // namespace

// NOTE: test builds key the application on the data folder as well. Tests
// run many windows side by side on one test bus, each with a profile of its
// own; keyed on the identifier alone, every window after the first would
// hand over to whichever started first. Two launches on one profile still
// meet, so the handing over itself is what the tests see.
std::string application_id(AppContext const& context, base::FolderResolver const& folders)
{
    std::string id = context.config.identifier;
#ifdef TAVRIN_TEST_HOOKS
    constexpr std::size_t k_profile_digits = 16;
    if (auto folder = folders.app_data_folder()) {
        base::GCharPtr const digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, folder->c_str(), -1));
        id += ".profile_" + std::string(digest.get(), k_profile_digits);
    }
#else
    static_cast<void>(folders);
#endif
    return id;
}

std::expected<Instance, std::string> claim_instance(
    base::GObjectPtr<GtkApplication>& application, std::string const& id)
{
    auto const give_up = std::chrono::steady_clock::now() + k_claim_patience;
    while (true) {
        application.reset(gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
        auto claimed = attempt_claim(G_APPLICATION(application.get()));
        if (claimed) {
            return *claimed;
        }
        GError const* error = claimed.error().error.get();
        std::string const text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
        // A bus that is slow to answer has used up the patience already.
        if (!owner_went_away(error) || std::chrono::steady_clock::now() + k_claim_pause >= give_up) {
            return std::unexpected(claimed.error().step + id + ": " + text);
        }
        base::log_warning(base::k_log_shell,
            "the running instance went away as this launch reached it; claiming again:",
            { { "TAVRIN_APPLICATION", id }, { "TAVRIN_ERROR", text } });
        g_usleep(std::chrono::duration_cast<std::chrono::microseconds>(k_claim_pause).count());
    }
}

} // namespace tavrin::shell
