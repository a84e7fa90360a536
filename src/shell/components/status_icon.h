#pragma once
// An icon in the desktop's notification area, as a StatusNotifierItem on
// the session bus: the item object with its icon, title, tooltip and
// status, its menu exported as a D-Bus menu, and its registration with the
// desktop's StatusNotifierWatcher, renewed when the watcher restarts. The
// page hears of clicks through the events "status_icons/activated",
// "status_icons/secondary_activated" and "status_icons/scrolled". Main
// thread only.

#include "base/glib_owned.h"
#include "shell/components/event_hub.h"
#include "shell/components/menu_node.h"
#include "shell/components/resource_table.h"

#include <expected>
#include <functional>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <memory>
#include <string>

typedef struct _DbusmenuServer DbusmenuServer;

namespace tavrin::shell {

class StatusIcon final : public ShellResource, public std::enable_shared_from_this<StatusIcon> {
public:
    using Registered = std::function<void(std::expected<void, std::string>)>;

    StatusIcon(base::GObjectPtr<GDBusConnection> bus, std::string key, EventHub& events, ResourceTable& resources);
    ~StatusIcon() override;
    StatusIcon(StatusIcon const&) = delete;
    StatusIcon& operator=(StatusIcon const&) = delete;

    // Puts the item and its menu on the bus under a path made from `id`,
    // its id in the resource table. Before any setter.
    [[nodiscard]] std::expected<void, std::string> publish(ResourceId id);
    // Asks the desktop's watcher to show the item; `done` hears whether it
    // did. Fails when no watcher runs on the session bus.
    void register_with_watcher(Registered done);

    [[nodiscard]] std::string const& key() const
    {
        return m_key;
    }
    [[nodiscard]] bool registered() const
    {
        return m_registered;
    }

    void set_icon(GdkPixbuf* pixbuf);
    void set_attention_icon(GdkPixbuf* pixbuf);
    void set_menu(std::shared_ptr<MenuNode> menu);
    void set_tooltip(std::string tooltip);
    void set_title(std::string title);
    void set_visible(bool visible);
    void set_needs_attention(bool needs_attention);
    void set_menu_on_activate(bool menu_on_activate);

private:
    static void on_method(GDBusConnection*, gchar const* sender, gchar const* path, gchar const* interface,
        gchar const* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_property(GDBusConnection*, gchar const* sender, gchar const* path, gchar const* interface,
        gchar const* property, GError** error, gpointer self);
    static void on_watcher_appeared(GDBusConnection*, gchar const* name, gchar const* owner, gpointer self);
    static void on_watcher_vanished(GDBusConnection*, gchar const* name, gpointer self);

    [[nodiscard]] GVariant* property(std::string_view name) const;
    [[nodiscard]] std::string status() const;
    [[nodiscard]] std::string menu_path() const;
    void signal(char const* name, GVariant* parameters = nullptr) const;
    void emit(char const* event, nlohmann::json payload) const;

    base::GObjectPtr<GDBusConnection> m_bus;
    std::string m_key;
    EventHub& m_events;
    ResourceTable& m_resources;
    std::string m_path;
    guint m_object = 0;
    guint m_watch = 0;
    base::GObjectPtr<GCancellable> m_cancel;
    bool m_registering = false;
    bool m_registered = false;
    bool m_published = false;

    base::GObjectPtr<GdkPixbuf> m_icon;
    base::GObjectPtr<GdkPixbuf> m_attention_icon;
    std::shared_ptr<MenuNode> m_menu;
    base::GObjectPtr<DbusmenuServer> m_menu_server;
    std::string m_tooltip;
    std::string m_title;
    bool m_visible = true;
    bool m_needs_attention = false;
    bool m_menu_on_activate = false;
};

} // namespace tavrin::shell
