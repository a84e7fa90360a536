/*
 * Puts one notification-area item on the session bus and keeps it in step with the page. publish
 * registers the item object under a path built from the resource id and creates the menu server,
 * and it must come before any setter. register_with_watcher then asks the watcher asynchronously
 * and starts watching the watcher's name, so a watcher that appears again gets the item again.
 * Setters store the new state and emit the matching change signal, but only once published.
 * Property reads are answered from that stored state, and host method calls become page events
 * carrying the item's table id and key.
 */
#include "shell/components/status_icon.h"

#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-gtk/parser.h>

namespace tavrin::shell {

namespace {

// The watcher's well-known name serves as both the bus name and the interface name of the
// registration call.
constexpr char const* k_watcher_name = "org.kde.StatusNotifierWatcher";
constexpr char const* k_watcher_path = "/StatusNotifierWatcher";
constexpr char const* k_item_interface = "org.kde.StatusNotifierItem";
// On timeout the reply is an error that is neither unknown-service nor no-owner, so `done` hears
// the refusal text with the error's message.
constexpr int k_watcher_timeout_ms = 5000;

// Introspection data for the item object: on_property answers these properties, on_method these
// methods, and signal() emits these signals.
constexpr char const* k_item_xml = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// Parsed once; never changes afterwards.
GDBusInterfaceInfo* item_interface()
{
    // Kept for the life of the process, so the interface pointer handed to every registration
    // stays valid.
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(k_item_xml, nullptr);
    return node->interfaces[0];
}

// The item's pixmaps: ARGB, 32 bits a pixel in network byte order.
GVariant* pixmaps(GdkPixbuf* pixbuf)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (pixbuf != nullptr) {
        // add_alpha returns a new pixbuf of 4 bytes a pixel, even for RGB input, so the loop below
        // can step 4 bytes a pixel.
        base::GObjectPtr<GdkPixbuf> const rgba(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
        int const width = gdk_pixbuf_get_width(rgba.get());
        int const height = gdk_pixbuf_get_height(rgba.get());
        // Rows may be padded past width times 4, so each row is found by the stride and not by the
        // width.
        auto const stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba.get()));
        guint8 const* pixels = gdk_pixbuf_read_pixels(rgba.get());
        std::vector<guint8> argb;
        argb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
            for (std::size_t column = 0; column < static_cast<std::size_t>(width); ++column) {
                guint8 const* pixel = pixels + row * stride + column * 4;
                // RGBA becomes ARGB: pixel bytes 10,20,30,255 are sent as 255,10,20,30, which read
                // big-endian is the ARGB word.
                argb.insert(argb.end(), { pixel[3], pixel[0], pixel[1], pixel[2] });
            }
        }
        // One entry for a pixbuf; a null pixbuf leaves the array empty, which is how the overlay
        // and tooltip report no pixels.
        g_variant_builder_add(&builder, "(ii@ay)", width, height,
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    }
    return g_variant_builder_end(&builder);
}

base::GObjectPtr<GdkPixbuf> kept(GdkPixbuf* pixbuf)
{
    // Takes its own reference, so the caller keeps theirs; null stays null.
    return base::GObjectPtr<GdkPixbuf>(pixbuf != nullptr ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr);
}

// Rides with the asynchronous call as its user data. The weak pointer lets a reply that arrives
// after the icon is gone skip the icon and still answer `done`.
struct Registration {
    std::weak_ptr<StatusIcon> icon;
    StatusIcon::Registered done;
};

} // namespace

StatusIcon::StatusIcon(
    base::GObjectPtr<GDBusConnection> bus, std::string key, EventHub& events, ResourceTable& resources)
    : m_bus(std::move(bus))
    , m_key(std::move(key))
    , m_events(events)
    , m_resources(resources)
    , m_cancel(g_cancellable_new())
{
}

StatusIcon::~StatusIcon()
{
    // Cancelling makes a pending registration reply finish with an error; its callback then finds
    // no icon through the weak pointer.
    g_cancellable_cancel(m_cancel.get());
    if (m_watch != 0) {
        g_bus_unwatch_name(m_watch);
    }
    // The watcher forgets an item only when its bus connection ends, which
    // is shared with the rest of the shell; a passive item is one that
    // hosts no longer show.
    m_visible = false;
    // Sent while the object is still registered, so hosts see the item go passive before it leaves
    // the bus.
    signal("NewStatus", g_variant_new("(s)", status().c_str()));
    if (m_object != 0) {
        g_dbus_connection_unregister_object(m_bus.get(), m_object);
    }
    // This may hold the last reference to the bus connection, whose end
    // would drop what is still queued for it: the status above among it.
    g_dbus_connection_flush_sync(m_bus.get(), nullptr, nullptr);
}

std::expected<void, std::string> StatusIcon::publish(ResourceId id)
{
    // Each table id gives its own path: id 3 gives a path ending in /StatusIcon/3, with the menu
    // under /StatusIcon/3/Menu.
    m_path = "/dev/tavrin/mail/StatusIcon/" + std::to_string(id);
    // `this` is the callbacks' user data and no free function is given, so the object must be
    // unregistered before the icon dies, as the destructor does.
    static GDBusInterfaceVTable const vtable { &StatusIcon::on_method, &StatusIcon::on_property, nullptr, {} };
    GError* error = nullptr;
    m_object = g_dbus_connection_register_object(
        m_bus.get(), m_path.c_str(), item_interface(), &vtable, this, nullptr, &error);
    // m_published stays false, so later setters build and drop their signals without sending them.
    if (m_object == 0) {
        base::GErrorPtr const owned(error);
        return std::unexpected("The status icon cannot be put on the session bus: "
            + std::string(owned ? owned->message : "unknown error"));
    }
    m_published = true;
    // The menu is always there, empty until the page sets one, so hosts
    // find it whenever they first look and follow its changes.
    m_menu_server.reset(dbusmenu_server_new(menu_path().c_str()));
    // With no menu this installs an empty root item.
    set_menu(nullptr);
    return {};
}

void StatusIcon::register_with_watcher(Registered done)
{
    // Stops on_watcher_appeared from starting a second call while this one is pending.
    m_registering = true;
    g_dbus_connection_call(
        m_bus.get(), k_watcher_name, k_watcher_path, k_watcher_name, "RegisterStatusNotifierItem",
        g_variant_new("(s)", m_path.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, k_watcher_timeout_ms,
        m_cancel.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Owning the registration here frees it on every return path.
            std::unique_ptr<Registration> const registration(static_cast<Registration*>(data));
            GError* error = nullptr;
            base::GVariantPtr const reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
            base::GErrorPtr const failure(error);
            // Fails when the icon was destroyed meanwhile; only `done` is answered then.
            auto const icon = registration->icon.lock();
            if (icon) {
                icon->m_registering = false;
                icon->m_registered = reply != nullptr;
            }
            // Re-registrations from on_watcher_appeared pass no `done`; only the icon's flags
            // record their outcome.
            if (!registration->done) {
                return;
            }
            if (reply != nullptr) {
                registration->done({});
            } else if (g_error_matches(failure.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
                || g_error_matches(failure.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
                registration->done(std::unexpected(std::string(
                    "No notification area runs on this desktop: nothing answers as StatusNotifierWatcher")));
            } else {
                registration->done(std::unexpected("The notification area refused the status icon: "
                    + std::string(failure ? failure->message : "unknown error")));
            }
        },
        new Registration { weak_from_this(), std::move(done) });

    // From now on, a watcher that restarts gets the item again.
    if (m_watch == 0) {
        // Made once per icon. If the watcher already runs, GIO reports it as appeared right away,
        // and m_registering keeps that from registering a second time.
        m_watch = g_bus_watch_name_on_connection(m_bus.get(), k_watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
            &StatusIcon::on_watcher_appeared, &StatusIcon::on_watcher_vanished, this, nullptr);
    }
}

void StatusIcon::on_watcher_appeared(GDBusConnection*, gchar const*, gchar const*, gpointer self)
{
    auto& icon = *static_cast<StatusIcon*>(self);
    // Runs when the watcher appears; an item still registered, or one whose call is pending, is
    // left alone.
    if (!icon.m_registered && !icon.m_registering) {
        icon.register_with_watcher(nullptr);
    }
}

void StatusIcon::on_watcher_vanished(GDBusConnection*, gchar const*, gpointer self)
{
    // Only clears the flag; the next appearance of the watcher registers the item again.
    static_cast<StatusIcon*>(self)->m_registered = false;
}

void StatusIcon::emit(char const* event, nlohmann::json payload) const
{
    // id_of scans the whole table and gives 0 for an icon that is not kept, so the page can match
    // events by id and key.
    payload["id"] = m_resources.id_of(this);
    payload["key"] = m_key;
    m_events.emit(event, payload);
}

void StatusIcon::on_method(GDBusConnection*, gchar const*, gchar const*, gchar const*, gchar const* method,
    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
{
    auto const& icon = *static_cast<StatusIcon*>(self);
    std::string_view const name(method);
    // Scroll carries (is), while every other method of the interface carries (ii).
    if (name == "Scroll") {
        gint32 delta = 0;
        gchar const* orientation = nullptr;
        g_variant_get(parameters, "(i&s)", &delta, &orientation);
        icon.emit("status_icons/scrolled", { { "delta", delta }, { "orientation", orientation } });
    } else {
        gint32 x = 0;
        gint32 y = 0;
        g_variant_get(parameters, "(ii)", &x, &y);
        if (name == "ContextMenu") {
            // Hosts that cannot read the exported menu ask the item to show it.
            if (icon.m_menu && icon.m_menu->menu() != nullptr) {
                gtk_menu_popup_at_pointer(icon.m_menu->menu(), nullptr);
            }
        } else {
            // Only methods in the interface info reach this callback, so anything besides Activate
            // here is SecondaryActivate.
            icon.emit(name == "Activate" ? "status_icons/activated" : "status_icons/secondary_activated",
                { { "x", x }, { "y", y } });
        }
    }
    // Every method is answered with an empty reply, whatever it did.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusIcon::on_property(
    GDBusConnection*, gchar const*, gchar const*, gchar const*, gchar const* property, GError**, gpointer self)
{
    return static_cast<StatusIcon*>(self)->property(property);
}

std::string StatusIcon::status() const
{
    // Hidden outranks attention: an invisible icon that needs attention still reads Passive.
    if (!m_visible) {
        return "Passive";
    }
    return m_needs_attention ? "NeedsAttention" : "Active";
}

GVariant* StatusIcon::property(std::string_view name) const
{
    if (name == "Category") {
        return g_variant_new_string("ApplicationStatus");
    }
    if (name == "Id") {
        return g_variant_new_string(m_key.c_str());
    }
    if (name == "Title") {
        return g_variant_new_string(m_title.c_str());
    }
    if (name == "Status") {
        return g_variant_new_string(status().c_str());
    }
    if (name == "WindowId") {
        return g_variant_new_int32(0);
    }
    if (name == "IconPixmap") {
        return pixmaps(m_icon.get());
    }
    if (name == "AttentionIconPixmap") {
        return pixmaps(m_attention_icon.get());
    }
    if (name == "OverlayIconPixmap") {
        return pixmaps(nullptr);
    }
    if (name == "ToolTip") {
        // Empty icon name, no pixels, the title as heading and the tooltip as body.
        return g_variant_new("(s@a(iiay)ss)", "", pixmaps(nullptr), m_title.c_str(), m_tooltip.c_str());
    }
    if (name == "ItemIsMenu") {
        // True only when activation should open the menu and a menu has been set.
        return g_variant_new_boolean(m_menu_on_activate && m_menu ? TRUE : FALSE);
    }
    if (name == "Menu") {
        return g_variant_new_object_path(menu_path().c_str());
    }
    // IconName, OverlayIconName, AttentionIconName, AttentionMovieName:
    // the icons travel as pixels, never as theme names.
    return g_variant_new_string("");
}

void StatusIcon::signal(char const* name, GVariant* parameters) const
{
    // Before publish there is nowhere to send the signal; the floating parameters are sunk and
    // freed so nothing leaks.
    if (m_published) {
        g_dbus_connection_emit_signal(
            m_bus.get(), nullptr, m_path.c_str(), k_item_interface, name, parameters, nullptr);
    } else if (parameters != nullptr) {
        g_variant_unref(g_variant_ref_sink(parameters));
    }
}

void StatusIcon::set_icon(GdkPixbuf* pixbuf)
{
    m_icon = kept(pixbuf);
    signal("NewIcon");
}

void StatusIcon::set_attention_icon(GdkPixbuf* pixbuf)
{
    m_attention_icon = kept(pixbuf);
    signal("NewAttentionIcon");
}

std::string StatusIcon::menu_path() const
{
    return m_path + "/Menu";
}

// The exported menu follows the GTK menu as the page changes it.
void StatusIcon::set_menu(std::shared_ptr<MenuNode> menu)
{
    m_menu = std::move(menu);
    // Builds a D-Bus menu tree that mirrors the GTK menu; a null node, or a node with no GTK menu,
    // gives an empty root.
    base::GObjectPtr<DbusmenuMenuitem> const root(m_menu && m_menu->menu() != nullptr
            ? dbusmenu_gtk_parse_menu_structure(GTK_WIDGET(m_menu->menu()))
            : dbusmenu_menuitem_new());
    dbusmenu_server_set_root(m_menu_server.get(), root.get());
}

void StatusIcon::set_tooltip(std::string tooltip)
{
    m_tooltip = std::move(tooltip);
    signal("NewToolTip");
}

void StatusIcon::set_title(std::string title)
{
    m_title = std::move(title);
    signal("NewTitle");
    // The tooltip carries the title as its heading, so a new title changes both.
    signal("NewToolTip");
}

void StatusIcon::set_visible(bool visible)
{
    m_visible = visible;
    signal("NewStatus", g_variant_new("(s)", status().c_str()));
}

void StatusIcon::set_needs_attention(bool needs_attention)
{
    m_needs_attention = needs_attention;
    signal("NewStatus", g_variant_new("(s)", status().c_str()));
}

void StatusIcon::set_menu_on_activate(bool menu_on_activate)
{
    // No signal is sent; hosts read ItemIsMenu anew on their next property read.
    m_menu_on_activate = menu_on_activate;
}

} // namespace tavrin::shell
