/*
 * Builds the GTK widgets for each kind of menu node and keeps the node tree and the widget tree in
 * step. Insert and remove_at change the entries vector and the GTK menu shell together and set the
 * entry's parent pointer. Each node holds a sunk reference to its item and menu widgets and drops
 * them in the destructor after detaching its entries. An activated item or check entry reaches the
 * event hub through on_activate.
 */
#include "shell/components/menu_node.h"

#include "base/glib_owned.h"
#include "base/try.h"

#include <algorithm>
#include <utility>

namespace tavrin::shell {

namespace {

constexpr int k_icon_pixels = 16;
constexpr int k_icon_spacing = 6;

GtkWidget* hold(GtkWidget* widget)
{
    // Sinks the floating reference so the node holds its own, and the widget outlives being taken
    // out of a container.
    return GTK_WIDGET(g_object_ref_sink(widget));
}

} // namespace

MenuNode::MenuNode(MenuKind kind, std::string key, EventHub& events, ResourceTable const& resources)
    : m_kind(kind)
    , m_key(std::move(key))
    , m_events(events)
    , m_resources(resources)
{
    // Menus and submenus get a GtkMenu for their entries. A plain menu gets no item widget, which
    // is why can_hold refuses it as an entry.
    if (kind == MenuKind::Menu || kind == MenuKind::Submenu) {
        m_menu = hold(gtk_menu_new());
    }
    switch (kind) {
    case MenuKind::Menu:
        return;
    case MenuKind::Separator:
        // A separator gets no label, image or activate handler, so has_text is false and text
        // reads empty.
        m_item = hold(gtk_separator_menu_item_new());
        gtk_widget_show(m_item);
        return;
    case MenuKind::Check:
        m_item = hold(gtk_check_menu_item_new());
        break;
    case MenuKind::Item:
    case MenuKind::Submenu:
        m_item = hold(gtk_menu_item_new());
        break;
    }
    // An icon (hidden until set) and the text with its accelerator.
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, k_icon_spacing);
    // The image is packed but never shown here; it stays hidden until set_icon gets a pixbuf.
    m_image = gtk_image_new();
    m_label = gtk_accel_label_new("");
    gtk_label_set_xalign(GTK_LABEL(m_label), 0);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(m_label), m_item);
    gtk_box_pack_start(GTK_BOX(row), m_image, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(row), m_label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(m_item), row);
    gtk_widget_show(row);
    gtk_widget_show(m_label);
    gtk_widget_show(m_item);
    if (m_menu != nullptr) {
        // A submenu's item opens its menu, so only items and check entries connect the activate
        // handler.
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(m_item), m_menu);
    } else {
        m_activate = g_signal_connect(m_item, "activate", G_CALLBACK(&MenuNode::on_activate), this);
    }
}

MenuNode::~MenuNode()
{
    // Entries are detached and taken out of this menu first, so an entry still held elsewhere is
    // left with a null parent, not a pointer to this dying node.
    for (auto const& entry : m_entries) {
        entry->m_parent = nullptr;
        gtk_container_remove(GTK_CONTAINER(m_menu), entry->m_item);
    }
    m_entries.clear();
    if (m_item != nullptr) {
        if (m_activate != 0) {
            g_signal_handler_disconnect(m_item, m_activate);
        }
        gtk_widget_destroy(m_item);
        // Destroy takes the widget out of any container; the unref then drops the reference taken
        // by hold.
        g_object_unref(m_item);
    }
    if (m_menu != nullptr) {
        gtk_widget_destroy(m_menu);
        g_object_unref(m_menu);
    }
}

void MenuNode::on_activate(GtkMenuItem*, gpointer self)
{
    // self is the node given at connect time; the destructor disconnects the handler before the
    // item goes, so it never sees a destroyed node.
    auto const& node = *static_cast<MenuNode*>(self);
    // The id is looked up in the resource table at each activation, so the event carries whatever
    // id the table holds for this node then.
    nlohmann::json payload { { "id", node.m_resources.id_of(&node) }, { "key", node.m_key } };
    if (node.m_kind == MenuKind::Check) {
        payload["checked"] = node.checked();
    }
    node.m_events.emit("menus/activated", payload);
}

std::expected<void, std::string> MenuNode::can_hold(MenuNode const& entry) const
{
    if (m_menu == nullptr) {
        return std::unexpected("The " + std::string(base::enum_name(m_kind)) + " holds no entries");
    }
    if (entry.m_item == nullptr) {
        return std::unexpected(std::string("A menu cannot be an entry of another; use a submenu"));
    }
    if (entry.m_parent != nullptr) {
        return std::unexpected(std::string("The entry is already in a menu"));
    }
    // Walks from this menu up through its parents; meeting the entry on the way means a cycle. For
    // example, putting submenu A into its own child B finds A as B's parent and is refused.
    for (MenuNode const* above = this; above != nullptr; above = above->m_parent) {
        if (above == &entry) {
            return std::unexpected(std::string("A submenu cannot be put inside itself"));
        }
    }
    return {};
}

std::expected<void, std::string> MenuNode::insert(std::shared_ptr<MenuNode> entry, std::size_t position)
{
    TRY(can_hold(*entry));
    // An oversized position appends; for example, 9 in a menu of 3 entries becomes 3. GTK gets the
    // same index, so both lists keep one order.
    position = std::min(position, m_entries.size());
    gtk_menu_shell_insert(GTK_MENU_SHELL(m_menu), entry->m_item, static_cast<gint>(position));
    entry->m_parent = this;
    m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
    return {};
}

std::shared_ptr<MenuNode> MenuNode::remove_at(std::size_t position)
{
    if (position >= m_entries.size()) {
        return nullptr;
    }
    // The shared pointer is moved out before the erase, so the caller gets the entry alive even
    // when nothing else holds it.
    std::shared_ptr<MenuNode> entry = std::move(m_entries[position]);
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(position));
    gtk_container_remove(GTK_CONTAINER(m_menu), entry->m_item);
    entry->m_parent = nullptr;
    return entry;
}

bool MenuNode::remove(MenuNode const& entry)
{
    // Matches by raw pointer against the held entries; an entry that sits in another menu, or in
    // none, answers false.
    auto const found = std::ranges::find(m_entries, &entry, &std::shared_ptr<MenuNode>::get);
    if (found == m_entries.end()) {
        return false;
    }
    return remove_at(static_cast<std::size_t>(found - m_entries.begin())) != nullptr;
}

std::shared_ptr<MenuNode> MenuNode::find(std::string_view key)
{
    // A node with an empty key never matches, so an empty key finds nothing. The search runs
    // depth-first in entry order, and when keys repeat the first match wins.
    if (!m_key.empty() && m_key == key) {
        return shared_from_this();
    }
    for (auto const& entry : m_entries) {
        if (auto found = entry->find(key)) {
            return found;
        }
    }
    return nullptr;
}

std::string MenuNode::text() const
{
    return m_label != nullptr ? gtk_label_get_text(GTK_LABEL(m_label)) : "";
}

void MenuNode::set_text(std::string const& text)
{
    if (m_label != nullptr) {
        gtk_label_set_text(GTK_LABEL(m_label), text.c_str());
    }
}

bool MenuNode::enabled() const
{
    // A menu has no item, so its enabled state is the GtkMenu's own sensitivity.
    return gtk_widget_get_sensitive(m_item != nullptr ? m_item : m_menu) != FALSE;
}

void MenuNode::set_enabled(bool enabled)
{
    gtk_widget_set_sensitive(m_item != nullptr ? m_item : m_menu, enabled ? TRUE : FALSE);
}

bool MenuNode::checked() const
{
    return m_kind == MenuKind::Check && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(m_item)) != FALSE;
}

void MenuNode::set_checked(bool checked)
{
    if (m_kind == MenuKind::Check) {
        // Setting the state is not an activation: no event for it.
        g_signal_handler_block(m_item, m_activate);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(m_item), checked ? TRUE : FALSE);
        g_signal_handler_unblock(m_item, m_activate);
    }
}

bool MenuNode::set_accelerator(std::string const& accelerator)
{
    guint key = 0;
    auto modifiers = static_cast<GdkModifierType>(0);
    if (!accelerator.empty()) {
        // A text GTK cannot parse leaves key at 0 and is refused with nothing changed; an empty
        // text keeps key 0 and clears the shown accelerator.
        gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
        if (key == 0) {
            return false;
        }
    }
    if (m_label != nullptr) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(m_label), key, modifiers);
    }
    return true;
}

void MenuNode::set_icon(GdkPixbuf* pixbuf)
{
    if (m_image == nullptr) {
        return;
    }
    if (pixbuf == nullptr) {
        gtk_image_clear(GTK_IMAGE(m_image));
        gtk_widget_hide(m_image);
        return;
    }
    base::GObjectPtr<GdkPixbuf> const scaled(
        gdk_pixbuf_scale_simple(pixbuf, k_icon_pixels, k_icon_pixels, GDK_INTERP_BILINEAR));
    gtk_image_set_from_pixbuf(GTK_IMAGE(m_image), scaled.get());
    gtk_widget_show(m_image);
}

void MenuNode::activate()
{
    if (m_item != nullptr) {
        // Emits the item's activate signal, so an item or check entry goes through on_activate as
        // if clicked; a menu has no item and nothing happens.
        gtk_menu_item_activate(GTK_MENU_ITEM(m_item));
    }
}

} // namespace tavrin::shell
