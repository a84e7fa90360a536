// A Secret Service that keeps the program waiting on its user: it owns the
// service's name on the session bus, answers as a keyring without a default
// collection does, and asks to create one with a prompt that nobody ever
// completes, as when the keyring's create or unlock dialog is left open.
//
//   tavrin_waiting_keyring
//
// It prints "owning" on a line once it owns the name, "prompting" each time
// a caller shows the prompt, and runs until it is ended.

#include <cstdio>
#include <gio/gio.h>
#include <string_view>

namespace {

constexpr char const* k_service_name = "org.freedesktop.secrets";
constexpr char const* k_service_path = "/org/freedesktop/secrets";
constexpr char const* k_session_path = "/org/freedesktop/secrets/session/waiting";
constexpr char const* k_prompt_path = "/org/freedesktop/secrets/prompt/waiting";
constexpr int k_usage_exit = 2;

// Only what a first store in the default collection calls on the way to
// its prompt.
constexpr char const* k_interfaces = R"(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg type="a{ss}" direction="in"/>
      <arg type="ao" direction="out"/><arg type="ao" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg type="s" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="CreateCollection">
      <arg type="a{sv}" direction="in"/><arg type="s" direction="in"/>
      <arg type="o" direction="out"/><arg type="o" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg type="b"/><arg type="v"/></signal>
  </interface>
</node>)";

void answer_service(GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant* parameters,
    GDBusMethodInvocation* invocation, gpointer)
{
    std::string_view const name = method;
    if (name == "OpenSession") {
        char const* algorithm = nullptr;
        g_variant_get_child(parameters, 0, "&s", &algorithm);
        if (std::string_view(algorithm) != "plain") {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.NotSupported", "only plain sessions");
            return;
        }
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(vo)", g_variant_new_string(""), k_session_path));
    } else if (name == "SearchItems") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(aoao)", nullptr, nullptr));
    } else if (name == "ReadAlias") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
    } else if (name == "CreateCollection") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", k_prompt_path));
    }
}

GVariant* service_property(GDBusConnection*, char const*, char const*, char const*, char const*, GError**, gpointer)
{
    return g_variant_new_objv(nullptr, 0); // no collections
}

void answer_prompt(GDBusConnection*, char const*, char const*, char const*, char const* method, GVariant*,
    GDBusMethodInvocation* invocation, gpointer)
{
    // Shown, and then left to its user, who never comes: no Completed.
    if (std::string_view(method) == "Prompt") {
        std::puts("prompting");
        std::fflush(stdout);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

} // namespace

int main()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusNodeInfo* node = bus != nullptr ? g_dbus_node_info_new_for_xml(k_interfaces, &error) : nullptr;
    if (node == nullptr) {
        std::fprintf(stderr, "no session bus: %s\n", error != nullptr ? error->message : "unknown error");
        return k_usage_exit;
    }
    GDBusInterfaceVTable const service { answer_service, service_property, nullptr, {} };
    GDBusInterfaceVTable const prompt { answer_prompt, nullptr, nullptr, {} };
    g_dbus_connection_register_object(bus, k_service_path, node->interfaces[0], &service, nullptr, nullptr, nullptr);
    g_dbus_connection_register_object(bus, k_prompt_path, node->interfaces[1], &prompt, nullptr, nullptr, nullptr);

    // Owned only when no one else has it: a real keyring on the bus would
    // answer instead of this one.
    constexpr guint32 k_do_not_queue = 4;
    constexpr guint32 k_primary_owner = 1;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", k_service_name, k_do_not_queue),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 result = 0;
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
    }
    if (result != k_primary_owner) {
        std::fprintf(
            stderr, "cannot own %s: %s\n", k_service_name, error != nullptr ? error->message : "it has an owner");
        return k_usage_exit;
    }
    std::puts("owning");
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop); // ended by the test
    return 0;
}
