#pragma once
// A menu or a menu entry the page made, on GTK's menu widgets. A menu holds
// its entries; an entry is in at most one menu at a time; a submenu is an
// entry that holds entries of its own. Activating an entry emits the event
// "menus/activated" with its id and key. Main thread only.

#include "base/enum_names.h"
#include "shell/components/event_hub.h"
#include "shell/components/resource_table.h"

#include <array>
#include <expected>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::shell {

enum class MenuKind { Menu, Submenu, Item, Check, Separator };

// The names the page makes and reads the kinds by.
constexpr std::array<base::EnumName<MenuKind>, 5> enum_names(base::EnumType<MenuKind>)
{
    return { {
        { MenuKind::Menu, "menu" },
        { MenuKind::Submenu, "submenu" },
        { MenuKind::Item, "item" },
        { MenuKind::Check, "check" },
        { MenuKind::Separator, "separator" },
    } };
}
static_assert(base::enum_table_is_dense<MenuKind>());

class MenuNode final : public ShellResource, public std::enable_shared_from_this<MenuNode> {
public:
    // `events` must outlive the node.
    MenuNode(MenuKind kind, std::string key, EventHub& events, ResourceTable const& resources);
    ~MenuNode() override;
    MenuNode(MenuNode const&) = delete;
    MenuNode& operator=(MenuNode const&) = delete;

    [[nodiscard]] MenuKind kind() const
    {
        return m_kind;
    }
    [[nodiscard]] std::string const& key() const
    {
        return m_key;
    }
    [[nodiscard]] bool holds_entries() const
    {
        return m_menu != nullptr;
    }
    [[nodiscard]] bool has_text() const
    {
        return m_label != nullptr;
    }
    // The GTK menu that shows the entries; null for a plain entry.
    [[nodiscard]] GtkMenu* menu() const
    {
        return m_menu != nullptr ? GTK_MENU(m_menu) : nullptr;
    }
    [[nodiscard]] std::vector<std::shared_ptr<MenuNode>> const& entries() const
    {
        return m_entries;
    }

    // Refused for a menu, an entry already in a menu, or one that would end
    // up inside itself.
    [[nodiscard]] std::expected<void, std::string> can_hold(MenuNode const& entry) const;
    // Puts `entry` at `position` (clamped to the end) when it can hold it.
    [[nodiscard]] std::expected<void, std::string> insert(std::shared_ptr<MenuNode> entry, std::size_t position);
    [[nodiscard]] std::shared_ptr<MenuNode> remove_at(std::size_t position);
    [[nodiscard]] bool remove(MenuNode const& entry);
    // This node or an entry beneath it with that key.
    [[nodiscard]] std::shared_ptr<MenuNode> find(std::string_view key);

    [[nodiscard]] std::string text() const;
    void set_text(std::string const& text);
    [[nodiscard]] bool enabled() const;
    void set_enabled(bool enabled);
    [[nodiscard]] bool checked() const;
    void set_checked(bool checked);
    // False when the accelerator does not parse; an empty one clears it.
    [[nodiscard]] bool set_accelerator(std::string const& accelerator);
    void set_icon(GdkPixbuf* pixbuf); // null clears it
    void activate();

private:
    static void on_activate(GtkMenuItem* item, gpointer self);

    MenuKind m_kind;
    std::string m_key;
    EventHub& m_events;
    ResourceTable const& m_resources;
    GtkWidget* m_item = nullptr; // the entry's widget; null for a menu (ref held)
    GtkWidget* m_menu = nullptr; // the menu of a menu or submenu (ref held)
    GtkWidget* m_label = nullptr; // owned by m_item
    GtkWidget* m_image = nullptr; // owned by m_item
    gulong m_activate = 0; // on m_item
    MenuNode* m_parent = nullptr; // the menu this entry is in
    std::vector<std::shared_ptr<MenuNode>> m_entries;
};

} // namespace tavrin::shell
