/*
 * Declares the fixed tables of every operation each shell component offers, each marked as in or
 * out of its component's default set, and turns them into catalogue entries. build() puts an
 * umbrella entry first, then one entry per core component in table order, then the updater's
 * entry. Each component entry holds a permit and a refuse permission for every operation, and a
 * default set of the permit ids marked Yes. The umbrella's default set lists the core components'
 * set ids rather than permission ids. Lookups scan the entries linearly and return pointers into
 * the catalogue's own storage, or null when nothing matches.
 */
#include "shell/permissions/permission_catalogue.h"

#include <algorithm>
#include <array>

namespace tavrin::shell {

namespace {

using enum InDefaultSet;

// NOTE: the default sets hold what the page may need to ask of its own
// window and application; whatever creates, changes, hides or closes a
// window or view, or ends the application, stays out of them.

constexpr OperationSpec k_application_operations[] = {
    { "version", Yes },
    { "name", Yes },
    { "shell_version", Yes },
    { "identifier", Yes },
    { "package_kind", Yes },
    { "add_listener", Yes },
    { "remove_listener", Yes },
    { "multiple_windows", Yes },
    { "hide", No },
    { "show", No },
    { "exit", No },
    { "restart", No },
    { "set_theme", No },
    { "default_window_icon", No },
    { "data_stores", No },
    { "remove_data_store", No },
};

// Every events operation is in the default set, so "events/defaults" permits all four.
constexpr OperationSpec k_events_operations[] = {
    { "emit", Yes },
    { "emit_to", Yes },
    { "listen", Yes },
    { "unlisten", Yes },
};

// All image operations are in the default set.
constexpr OperationSpec k_images_operations[] = {
    { "from_rgba", Yes },
    { "from_bytes", Yes },
    { "rgba", Yes },
    { "size", Yes },
    { "png", Yes },
};

// All menu operations, including those that change or pop up a menu, are in the default set.
constexpr OperationSpec k_menus_operations[] = {
    { "new", Yes },
    { "append", Yes },
    { "prepend", Yes },
    { "insert", Yes },
    { "remove", Yes },
    { "remove_at", Yes },
    { "clear", Yes },
    { "items", Yes },
    { "get", Yes },
    { "popup", Yes },
    { "popdown", Yes },
    { "is_open", Yes },
    { "kind", Yes },
    { "text", Yes },
    { "set_text", Yes },
    { "is_enabled", Yes },
    { "set_enabled", Yes },
    { "is_checked", Yes },
    { "set_checked", Yes },
    { "set_accelerator", Yes },
    { "set_icon", Yes },
    { "activate", Yes },
};

// All path operations are in the default set.
constexpr OperationSpec k_paths_operations[] = {
    { "basename", Yes },
    { "dirname", Yes },
    { "extname", Yes },
    { "is_absolute", Yes },
    { "join", Yes },
    { "normalize", Yes },
    { "resolve", Yes },
    { "folder", Yes },
};

// The only operation of this component, so its entry holds exactly two permissions:
// "resources.close/permit" and "resources.close/refuse".
constexpr OperationSpec k_resources_operations[] = {
    { "close", Yes },
};

// All status icon operations are in the default set.
constexpr OperationSpec k_status_icons_operations[] = {
    { "new", Yes },
    { "get", Yes },
    { "remove", Yes },
    { "set_icon", Yes },
    { "set_attention_icon", Yes },
    { "set_menu", Yes },
    { "set_tooltip", Yes },
    { "set_title", Yes },
    { "set_visible", Yes },
    { "set_needs_attention", Yes },
    { "set_menu_on_activate", Yes },
    { "is_registered", Yes },
};

// Of the view operations, only the four queries and the inspector toggle are in the default set.
constexpr OperationSpec k_views_operations[] = {
    { "list", Yes },
    { "position", Yes },
    { "size", Yes },
    { "toggle_inspector", Yes },
    { "create", No },
    { "create_in_window", No },
    { "reparent", No },
    { "move", No },
    { "resize", No },
    { "resize_with_window", No },
    { "focus", No },
    { "set_zoom", No },
    { "set_background_color", No },
    { "print", No },
    { "show", No },
    { "hide", No },
    { "close", No },
    { "clear_browsing_data", No },
};

// Every Yes row here only reads a window's state, apart from double_click_maximize; every No row
// changes a window.
constexpr OperationSpec k_windows_operations[] = {
    // What the page may ask about a window.
    { "list", Yes },
    { "title", Yes },
    { "scale_factor", Yes },
    { "inner_position", Yes },
    { "outer_position", Yes },
    { "inner_size", Yes },
    { "outer_size", Yes },
    { "current_monitor", Yes },
    { "primary_monitor", Yes },
    { "monitor_at_point", Yes },
    { "monitors", Yes },
    { "cursor_position", Yes },
    { "theme", Yes },
    { "is_fullscreen", Yes },
    { "is_minimized", Yes },
    { "is_maximized", Yes },
    { "is_focused", Yes },
    { "is_decorated", Yes },
    { "is_resizable", Yes },
    { "is_maximizable", Yes },
    { "is_minimizable", Yes },
    { "is_closable", Yes },
    { "is_visible", Yes },
    { "is_enabled", Yes },
    { "is_always_on_top", Yes },
    { "is_always_on_bottom", Yes },
    { "is_on_all_workspaces", Yes },
    // What a double click on the page's drag area does.
    { "double_click_maximize", Yes },
    // Everything that makes, ends or changes a window.
    { "create", No },
    { "close", No },
    { "destroy", No },
    { "show", No },
    { "hide", No },
    { "present", No },
    { "move", No },
    { "resize", No },
    { "center", No },
    { "maximize", No },
    { "unmaximize", No },
    { "toggle_maximize", No },
    { "minimize", No },
    { "unminimize", No },
    { "fullscreen", No },
    { "unfullscreen", No },
    { "set_title", No },
    { "set_icon", No },
    { "set_resizable", No },
    { "set_closable", No },
    { "set_decorated", No },
    { "set_modal", No },
    { "set_parent", No },
    { "set_keep_above", No },
    { "set_keep_below", No },
    { "stick", No },
    { "unstick", No },
    { "set_skip_taskbar", No },
    { "set_skip_pager", No },
    { "set_urgency", No },
    { "set_focusable", No },
    { "set_focus_on_map", No },
    { "set_opacity", No },
    { "set_type_hint", No },
    { "set_role", No },
    { "set_min_size", No },
    { "set_max_size", No },
    { "set_aspect_ratio", No },
    { "set_resize_step", No },
    { "start_move_drag", No },
    { "start_resize_drag", No },
    { "set_cursor", No },
    { "set_cursor_visible", No },
    { "set_cursor_grab", No },
    { "warp_cursor", No },
    { "set_input_passthrough", No },
    { "set_background_color", No },
    { "set_theme", No },
    { "set_enabled", No },
    { "set_hide_titlebar_when_maximized", No },
    { "set_gravity", No },
};

// Although each updater operation is marked Yes, this component is not listed in
// k_core_components, so the umbrella set never reaches "updates/defaults"; only an id naming that
// set or one of these permissions directly does.
constexpr OperationSpec k_updates_operations[] = {
    { "check", Yes },
    { "download", Yes },
    { "install", Yes },
    { "download_and_install", Yes },
};

// The order here fixes both the order of the catalogue entries and the order of the set ids in the
// umbrella's default set.
constexpr std::array k_core_components {
    ComponentSpec { "application", k_application_operations },
    ComponentSpec { "events", k_events_operations },
    ComponentSpec { "images", k_images_operations },
    ComponentSpec { "menus", k_menus_operations },
    ComponentSpec { "paths", k_paths_operations },
    ComponentSpec { "resources", k_resources_operations },
    ComponentSpec { "status_icons", k_status_icons_operations },
    ComponentSpec { "views", k_views_operations },
    ComponentSpec { "windows", k_windows_operations },
};

// Kept apart from k_core_components, so build() adds it as its own entry after the core components
// without listing it in the umbrella.
constexpr ComponentSpec k_updates_component { "updates", k_updates_operations };

// Builds one component's entry. For "resources" the result has the default set
// "resources/defaults" and the defaults ["resources.close/permit"]. Its permissions are
// "resources.close/permit" then "resources.close/refuse".
CatalogueEntry entry_of(ComponentSpec const& component)
{
    // Starts with empty defaults and permissions; the loops below fill both.
    CatalogueEntry entry { std::string(component.name), default_set_id(component.name), {}, {} };
    std::vector<std::string> names;
    for (OperationSpec const& operation : component.operations) {
        names.push_back(operation_full_name(component.name, operation.name));
        if (operation.in_default_set == Yes) {
            // names.back() is the full name pushed just above, so the permit id matches that
            // operation.
            entry.defaults.push_back(permission_id(names.back(), PermissionKind::Permit));
        }
    }
    // Both lists are gathered in table order, so each is sorted by string here; for windows,
    // "windows.close" then comes before "windows.create".
    std::ranges::sort(names);
    std::ranges::sort(entry.defaults);
    // Looping over the kind on the outside puts every permit before every refuse, each group
    // sorted by name, as build() promises.
    for (PermissionKind const kind : { PermissionKind::Permit, PermissionKind::Refuse }) {
        for (std::string const& name : names) {
            entry.permissions.push_back(Permission { permission_id(name, kind), kind, name });
        }
    }
    return entry;
}

} // namespace

// Both accessors return views of the static tables, which live for the whole program.
std::span<ComponentSpec const> core_components()
{
    return k_core_components;
}

ComponentSpec const& updates_component()
{
    return k_updates_component;
}

// Joins the two names with no checks: ("windows", "title") gives "windows.title".
std::string operation_full_name(std::string_view component, std::string_view operation)
{
    return std::string(component) + "." + std::string(operation);
}

std::string permission_id(std::string_view operation_full_name, PermissionKind kind)
{
    // ("windows.title", Refuse) gives "windows.title/refuse"; any kind other than Permit gets the
    // refuse suffix.
    return std::string(operation_full_name) + (kind == PermissionKind::Permit ? "/permit" : "/refuse");
}

std::string default_set_id(std::string_view component)
{
    // "windows" gives "windows/defaults"; build() also uses this for the umbrella, giving
    // "shell/defaults".
    return std::string(component) + "/defaults";
}

PermissionCatalogue PermissionCatalogue::build()
{
    PermissionCatalogue catalogue;
    // The umbrella has no permissions of its own, so find_permission never matches it; only
    // find_default_set reaches it.
    CatalogueEntry umbrella { std::string(k_umbrella_name), default_set_id(k_umbrella_name), {}, {} };
    for (ComponentSpec const& component : k_core_components) {
        // The umbrella stores set ids such as "windows/defaults", which a resolver must expand
        // again to reach permission ids.
        umbrella.defaults.push_back(default_set_id(component.name));
    }
    catalogue.m_entries.push_back(std::move(umbrella));
    for (ComponentSpec const& component : k_core_components) {
        catalogue.m_entries.push_back(entry_of(component));
    }
    // Appended last and kept out of the umbrella's defaults.
    catalogue.m_entries.push_back(entry_of(k_updates_component));
    return catalogue;
}

// Searches each entry in catalogue order and returns the first permission whose id matches. Set
// ids such as "windows/defaults" match none and give null. The returned pointer stays valid only
// while this catalogue's entries are left unchanged.
Permission const* PermissionCatalogue::find_permission(std::string_view id) const
{
    for (CatalogueEntry const& entry : m_entries) {
        auto const found = std::ranges::find(entry.permissions, id, &Permission::id);
        if (found != entry.permissions.end()) {
            return &*found;
        }
    }
    return nullptr;
}

CatalogueEntry const* PermissionCatalogue::find_default_set(std::string_view id) const
{
    // Matches on the set id, not the component name: "shell/defaults" finds the umbrella, but
    // "shell" finds nothing.
    auto const found = std::ranges::find(m_entries, id, &CatalogueEntry::default_set);
    return found != m_entries.end() ? &*found : nullptr;
}

bool PermissionCatalogue::has_operation(std::string_view full_name) const
{
    // Looks for the operation's permit id, so "windows.title" is found, and updater operations
    // count too. A name that already carries a suffix, such as "windows.title/permit", becomes
    // "windows.title/permit/permit" and is not found.
    return find_permission(permission_id(full_name, PermissionKind::Permit)) != nullptr;
}

} // namespace tavrin::shell
