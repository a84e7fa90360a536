// A status icon on a desktop whose notification area runs: the item
// registers with the watcher, shows what the page set, tells the page of a
// click and turns passive when the page closes it.

#include "page_harness.h"
#include "private_bus.h"

#include <atomic>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <webkit2/webkit2.h>

namespace tavrin::shell {
namespace {

using Json = nlohmann::json;
using testing::k_ui_wait_seconds;
using testing::run_in_page;
using testing::spin_until;
using testing::with_loaded_page;

// Only the registration method and the two properties the watcher answers are declared, so
// on_method only ever receives RegisterStatusNotifierItem.
constexpr char const* k_watcher_xml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)XML";

// The notification area's watcher, on its own connection and thread as a
// desktop's would be: it takes registrations and remembers them.
class NotificationWatcher {
public:
    // sender is the unique bus name of the connection that registered, and path is the service
    // argument as given, which the test then uses as the item's object path.
    struct Item {
        std::string sender;
        std::string path;
    };

    // Yields until run has either owned the name or failed, so running() is meaningful as soon as
    // construction returns.
    NotificationWatcher()
        : m_thread([this] { run(); })
    {
        while (m_state == State::Starting) {
            std::this_thread::yield();
        }
    }
    // m_loop runs on the watcher thread, so the quit is queued into that thread's context. run
    // then releases the name and connection before join returns. run sets m_context and m_loop
    // before leaving Starting, so both are valid here.
    ~NotificationWatcher()
    {
        g_main_context_invoke(
            m_context,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
        m_thread.join();
    }
    NotificationWatcher(NotificationWatcher const&) = delete;
    NotificationWatcher& operator=(NotificationWatcher const&) = delete;

    // The state can still turn Failed later if the name is lost.
    [[nodiscard]] bool running() const
    {
        return m_state == State::Running;
    }
    // Returns a copy under the mutex, because on_method appends from the watcher thread.
    [[nodiscard]] std::vector<Item> items()
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }

private:
    enum class State { Starting, Running, Failed };

    // The new context is made thread-default before the connection is created, so the connection's
    // method calls and name callbacks are dispatched on this thread by g_main_loop_run.
    void run()
    {
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        m_loop = g_main_loop_new(m_context, FALSE);
        GDBusConnection* bus = nullptr;
        if (gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            // A connection opened from the address, rather than the process's shared one, gives
            // the watcher a unique name of its own.
            bus = g_dbus_connection_new_for_address_sync(address,
                static_cast<GDBusConnectionFlags>(
                    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            g_free(address);
        }
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(k_watcher_xml, nullptr);
        // The vtable is static because it must stay valid for as long as the object is registered.
        static GDBusInterfaceVTable const vtable { &NotificationWatcher::on_method, &NotificationWatcher::on_property,
            nullptr, {} };
        guint owner = 0;
        if (bus != nullptr
            && g_dbus_connection_register_object(
                   bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr, nullptr)
                != 0) {
            // Acquiring the name sets Running, and losing or failing to get it sets Failed. A
            // missing bus or failed registration sets Failed directly below.
            owner = g_bus_own_name_on_connection(
                bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                [](GDBusConnection*, gchar const*, gpointer self) {
                    static_cast<NotificationWatcher*>(self)->m_state = State::Running;
                },
                [](GDBusConnection*, gchar const*, gpointer self) {
                    static_cast<NotificationWatcher*>(self)->m_state = State::Failed;
                },
                this, nullptr);
        } else {
            m_state = State::Failed;
        }
        // After the destructor's quit, teardown runs in reverse order of setup, and the context is
        // popped before its last reference is dropped.
        g_main_loop_run(m_loop);
        if (owner != 0) {
            g_bus_unown_name(owner);
        }
        if (bus != nullptr) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_dbus_node_info_unref(node);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    static void on_method(GDBusConnection*, gchar const* sender, gchar const*, gchar const*, gchar const*,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        auto& watcher = *static_cast<NotificationWatcher*>(self);
        gchar const* service = nullptr;
        // "&s" borrows the string from parameters, so Item copies it into a std::string before the
        // call returns.
        g_variant_get(parameters, "(&s)", &service);
        {
            std::lock_guard lock(watcher.m_mutex);
            watcher.m_items.push_back(Item { sender, service });
        }
        // A null value answers the call with an empty reply, which matches the method's lack of
        // out arguments.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_property(
        GDBusConnection*, gchar const*, gchar const*, gchar const*, gchar const* name, GError**, gpointer)
    {
        // ProtocolVersion reads 0, and the only other declared property,
        // IsStatusNotifierHostRegistered, reads true, so the item sees a host as present.
        return g_str_equal(name, "ProtocolVersion") ? g_variant_new_int32(0) : g_variant_new_boolean(TRUE);
    }

    // The state is atomic because it is written on the watcher thread and read by the constructor
    // and running() on the test thread.
    std::atomic<State> m_state = State::Starting;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::mutex m_mutex;
    std::vector<Item> m_items;
    std::thread m_thread; // last: starts once the rest is set up
};

// Calls the item from a connection of the test's own, answered on the
// main loop the shell runs; the reply, or nothing when there is none in time.
std::optional<GVariant*> call_item(GDBusConnection* bus, NotificationWatcher::Item const& item, char const* interface,
    char const* method, GVariant* parameters)
{
    struct Reply {
        bool done = false;
        GVariant* value = nullptr;
    };
    // The reply lives on the heap so that a callback arriving after the wait gives up still writes
    // into valid memory. Both the shell's answer and this callback run on the main loop that
    // spin_until turns.
    auto* reply = new Reply;
    g_dbus_connection_call(
        bus, item.sender.c_str(), item.path.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* slot = static_cast<Reply*>(data);
            slot->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            slot->done = true;
        },
        reply);
    if (!spin_until([&] { return reply->done; }, k_ui_wait_seconds)) {
        return std::nullopt; // the reply slot is left to the late callback
    }
    // A null value here means the call finished with an error, which is distinct from nullopt for
    // a timeout.
    GVariant* value = reply->value;
    delete reply;
    return value;
}

std::string item_text(GDBusConnection* bus, NotificationWatcher::Item const& item, char const* property)
{
    auto const reply = call_item(bus, item, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
    // A timeout and an error both read "no answer", which the last check relies on once the item
    // is gone.
    if (!reply || *reply == nullptr) {
        return "no answer";
    }
    GVariant* boxed = nullptr;
    // Properties.Get wraps the value in (v). The unboxed value prints in GVariant text form, so
    // strings appear in single quotes, as in 'Active'.
    g_variant_get(*reply, "(v)", &boxed);
    gchar* printed = g_variant_print(boxed, FALSE);
    std::string text = printed;
    g_free(printed);
    g_variant_unref(boxed);
    g_variant_unref(*reply);
    return text;
}

TEST(StatusIcon, RegistersShowsWhatThePageSetAndTellsThePageOfClicks)
{
    // The private bus comes first and the watcher second, so the watcher already owns its name
    // when the page creates the icon.
    testing::PrivateSessionBus const bus_of_this_test;
    ASSERT_FALSE(bus_of_this_test.address().empty()) << "no session bus of the test's own";
    NotificationWatcher watcher;
    ASSERT_TRUE(watcher.running()) << "the test watcher could not take its name on the session bus";

    with_loaded_page(nullptr, [&](DesktopApp& app) {
        WebKitWebView* view = app.main_view();
        // The icon gets an image, a menu, a title and a tooltip. The script returns whether it
        // registered and whether get by key finds the same id.
        std::string const created = run_in_page(view, R"(
            const h = window.__tavrinHost;
            window.clicks = [];
            await h.invoke('events.listen', { event: 'status_icons/activated',
                                              handler: new h.Channel((m) => window.clicks.push(m.payload)) });
            const icon = await h.invoke('images.from_rgba', { rgba: [0, 128, 255, 255], width: 1, height: 1 });
            const item = await h.invoke('menus.new', { kind: 'item', text: 'Check mail' });
            const menu = await h.invoke('menus.new', { kind: 'menu', items: [item] });
            window.iconId = await h.invoke('status_icons.new',
                { key: 'mail', icon, menu, title: 'TAVRIN Mail', tooltip: '3 unread' });
            return [await h.invoke('status_icons.is_registered', { id: window.iconId }),
                    await h.invoke('status_icons.get', { key: 'mail' }) === window.iconId];)");
        EXPECT_EQ(Json::parse(created, nullptr, false), Json::parse("[true,true]")) << created;

        auto const items = watcher.items();
        // Exactly one registration is expected, and it reaches the watcher before status_icons.new
        // has answered.
        ASSERT_EQ(items.size(), 1U);
        GError* error = nullptr;
        // A separate connection of the test's own calls the item, as a notification area would.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address,
            static_cast<GDBusConnectionFlags>(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
        ASSERT_NE(bus, nullptr) << (error != nullptr ? error->message : "");

        EXPECT_EQ(item_text(bus, items[0], "Title"), "'TAVRIN Mail'");
        EXPECT_EQ(item_text(bus, items[0], "Status"), "'Active'");
        // The tooltip is an icon name, a pixmap list, a title and a text, and the shell leaves the
        // first two empty.
        EXPECT_EQ(item_text(bus, items[0], "ToolTip"), "('', [], 'TAVRIN Mail', '3 unread')");
        // One pixel, ARGB in network byte order.
        EXPECT_EQ(item_text(bus, items[0], "IconPixmap"), "[(1, 1, [0xff, 0x00, 0x80, 0xff])]");
        // The Menu property points at the item's path plus /Menu, where the menu is exported.
        EXPECT_EQ(item_text(bus, items[0], "Menu"), "'" + items[0].path + "/Menu'");
        // GetLayout from the root (id 0) at unlimited depth (-1) with no property filter. Only the
        // presence of the entry's text is checked.
        auto const layout = call_item(bus, { items[0].sender, items[0].path + "/Menu" }, "com.canonical.dbusmenu",
            "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        ASSERT_TRUE(layout && *layout != nullptr) << "the exported menu does not answer";
        gchar* printed = g_variant_print(*layout, FALSE);
        EXPECT_NE(std::string(printed).find("Check mail"), std::string::npos) << printed;
        g_free(printed);
        g_variant_unref(*layout);

        // The click position 12, 34 must reach the page's payload together with the icon's id and
        // key.
        auto const clicked
            = call_item(bus, items[0], "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 12, 34));
        ASSERT_TRUE(clicked && *clicked != nullptr);
        g_variant_unref(*clicked);
        Json const clicks = Json::parse(run_in_page(view, R"(
            const deadline = Date.now() + 10000;
            while (window.clicks.length < 1 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
            return [window.clicks, window.iconId];)"));
        EXPECT_EQ(
            clicks[0], Json::array({ Json { { "id", clicks[1] }, { "key", "mail" }, { "x", 12 }, { "y", 34 } } }));

        // Closed by the page: the item turns passive, and is gone from the bus.
        std::vector<std::string> statuses;
        // The subscription is set up before the close, so the NewStatus signal cannot be missed.
        guint const subscription = g_dbus_connection_signal_subscribe(
            bus, nullptr, "org.kde.StatusNotifierItem", "NewStatus", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, gchar const*, gchar const* path, gchar const*, gchar const*, GVariant* parameters,
                gpointer seen) {
                gchar const* status = nullptr;
                g_variant_get(parameters, "(&s)", &status);
                static_cast<std::vector<std::string>*>(seen)->push_back(std::string(path) + " " + status);
            },
            &statuses, nullptr);
        // The bus handles this connection's requests in order: once it has
        // answered this, the subscription is in force.
        GVariant* bus_id = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        ASSERT_NE(bus_id, nullptr);
        g_variant_unref(bus_id);
        // Closing through resources.close is what turns the item passive.
        run_in_page(view, "await window.__tavrinHost.invoke('resources.close', { id: window.iconId }); return 0;");
        // The result of the wait is not asserted, because the comparison below reports a missing
        // signal.
        spin_until([&] { return !statuses.empty(); }, k_ui_wait_seconds);
        EXPECT_EQ(statuses, std::vector<std::string> { items[0].path + " Passive" });
        // After the close, the item no longer answers property reads.
        EXPECT_EQ(item_text(bus, items[0], "Title"), "no answer");
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    });
}

} // namespace
} // namespace tavrin::shell
