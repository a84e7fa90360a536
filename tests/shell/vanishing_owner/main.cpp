// Holds an application's name on the session bus as a running instance
// does, and ends without answering the moment a call reaches it: a program
// that has just ended, whose name the bus still routes calls to until it has
// noticed.
//
//   tavrin_vanishing_owner NAME first-call|activation
//
// first-call: the first call of all ends it, the launch's first question
// included. activation: it answers questions about its actions, as a
// running instance does, and ends when it is activated. It prints "owning"
// on a line once it owns NAME, and ends with status 0 when a call ended it.

#include <cstdio>
#include <cstring>
#include <gio/gio.h>
#include <string_view>
#include <unistd.h>

namespace {

enum class Vanish { AtFirstCall, AtActivation };

constexpr int k_usage_exit = 2;

GDBusMessage* vanish_when_called(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer when)
{
    if (incoming == FALSE || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        return message;
    }
    char const* interface = g_dbus_message_get_interface(message);
    bool const question = interface != nullptr && std::string_view(interface) == "org.gtk.Actions";
    if (*static_cast<Vanish const*>(when) == Vanish::AtFirstCall || !question) {
        _exit(0); // as abruptly as a program that ends: no answer, no goodbye
    }
    return message;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[2], "first-call") != 0 && std::strcmp(argv[2], "activation") != 0)) {
        std::fputs("usage: tavrin_vanishing_owner NAME first-call|activation\n", stderr);
        return k_usage_exit;
    }
    static Vanish const when = std::strcmp(argv[2], "first-call") == 0 ? Vanish::AtFirstCall : Vanish::AtActivation;
    GApplication* application = g_application_new(argv[1], G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(application, nullptr, &error) || g_application_get_is_remote(application)) {
        std::fprintf(stderr, "cannot own %s: %s\n", argv[1], error != nullptr ? error->message : "it has an owner");
        return k_usage_exit;
    }
    g_dbus_connection_add_filter(
        g_application_get_dbus_connection(application), vanish_when_called, const_cast<Vanish*>(&when), nullptr);
    std::puts("owning");
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop); // ended only by a call, or by the test
    return 0;
}
