// Menus for the page: built from entries, popped up over the page, and
// changed entry by entry. The page hears of an activated entry through the
// event "menus/activated".

#include "shell/components/component_operations.h"
#include "shell/components/image_resource.h"
#include "shell/components/menu_node.h"

#include <limits>

namespace tavrin::shell {

namespace {

using Json = nlohmann::json;
// The largest int32. It bounds positions and popup coordinates, so the int casts in popup cannot
// overflow.
constexpr std::int64_t k_last_position = std::numeric_limits<std::int32_t>::max();

// Looks up a menu or entry by the id in `key`; both kinds live in the table as MenuNode.
ArgResult<std::shared_ptr<MenuNode>> node(OperationCall const& call, std::string_view key = "id")
{
    return call.resource<MenuNode>(key, "menu or menu entry");
}

// A menu or a submenu: what holds entries.
ArgResult<std::shared_ptr<MenuNode>> container(OperationCall const& call)
{
    // Shared by every operation that adds, removes or lists entries, so these fail on a
    // non-container before touching anything.
    auto found = TRY(node(call));
    if (!found->holds_entries()) {
        return std::unexpected("The " + std::string(base::enum_name(found->kind())) + " holds no entries");
    }
    return found;
}

ArgResult<std::shared_ptr<MenuNode>> with_text(OperationCall const& call)
{
    auto found = TRY(node(call));
    if (!found->has_text()) {
        return std::unexpected("The " + std::string(base::enum_name(found->kind())) + " has no text");
    }
    return found;
}

ArgResult<std::shared_ptr<MenuNode>> check_entry(OperationCall const& call)
{
    auto found = TRY(node(call));
    if (found->kind() != MenuKind::Check) {
        return std::unexpected(std::string("Only a check entry can be checked"));
    }
    return found;
}

// Null when there is no entry, or when the resource table no longer knows it (id 0).
Json id_or_null(OperationCall const& call, MenuNode const* entry)
{
    ResourceId const id = entry != nullptr ? call.host.resources().id_of(entry) : 0;
    return id != 0 ? Json(id) : Json();
}

// All or nothing: every entry is checked before the first goes in.
ArgResult<void> put_entries(OperationCall& call, MenuNode& menu, std::size_t position)
{
    // A first pass checks that every id exists, is not named twice and can go in this menu. Only
    // then does a second pass insert, so a bad id leaves the menu unchanged.
    auto const ids = TRY(call.resource_ids("items"));
    std::vector<std::shared_ptr<MenuNode>> entries;
    for (ResourceId const id : ids) {
        auto entry = call.host.resources().find<MenuNode>(id);
        if (!entry) {
            return std::unexpected("There is no menu entry with the id " + std::to_string(id));
        }
        // Compares the shared pointers, so the same id listed twice is caught here rather than
        // inserted twice.
        if (std::ranges::find(entries, entry) != entries.end()) {
            return std::unexpected("The entry " + std::to_string(id) + " is named twice");
        }
        TRY(menu.can_hold(*entry));
        entries.push_back(std::move(entry));
    }
    for (auto& entry : entries) {
        TRY(menu.insert(std::move(entry), position));
        // Moves the next insertion to just after the one made. With 3 entries and position 1, the
        // menu then has 4 and min(1, 3) + 1 = 2. With 2 entries and position 10, it has 3, and
        // min(10, 2) + 1 = 3 appends at the end.
        position = std::min(position, menu.entries().size() - 1) + 1;
    }
    return {};
}

// Only the keys present change anything. A present but ill-typed value fails through TRY, and a
// failure stops later options from being applied.
ArgResult<void> apply_options(OperationCall& call, MenuNode& entry)
{
    if (auto const text = TRY(call.optional_text("text"))) {
        entry.set_text(*text);
    }
    if (auto const enabled = TRY(call.optional_flag("enabled"))) {
        entry.set_enabled(*enabled);
    }
    if (auto const checked = TRY(call.optional_flag("checked"))) {
        entry.set_checked(*checked);
    }
    if (auto const accelerator = TRY(call.optional_text("accelerator"))) {
        if (!entry.set_accelerator(*accelerator)) {
            return std::unexpected("The accelerator " + *accelerator + " is not a key combination");
        }
    }
    // A missing or null icon leaves the current icon as it is; set_icon, by contrast, clears it.
    if (call.args.contains("icon") && !call.args["icon"].is_null()) {
        auto const image = TRY(call.resource<ImageResource>("icon", "image"));
        entry.set_icon(image->pixbuf());
    }
    return {};
}

// {kind, key?, text?, enabled?, checked?, accelerator?, icon?, items?}
OperationResult new_node(OperationCall& call)
{
    // The name is mapped to MenuKind by enum_from_name, so only the kind names listed in the error
    // are accepted.
    std::string const kind_name = TRY(call.text("kind"));
    auto const kind = base::enum_from_name<MenuKind>(kind_name);
    if (!kind) {
        return std::unexpected(call.wrong("kind", "menu, submenu, item, check or separator"));
    }
    auto const key = TRY(call.optional_text("key"));
    // Without a key the node gets the empty string.
    auto created = std::make_shared<MenuNode>(*kind, key.value_or(""), call.host.events(), call.host.resources());
    TRY(apply_options(call, *created));
    // When any step fails, `created` is never added to the resource table, so the page receives no
    // id for it.
    if (call.args.contains("items")) {
        if (!created->holds_entries()) {
            return std::unexpected("The " + kind_name + " holds no entries");
        }
        TRY(put_entries(call, *created, created->entries().size()));
    }
    return call.host.resources().add(created);
}

OperationResult append(OperationCall& call)
{
    auto const menu = TRY(container(call));
    TRY(put_entries(call, *menu, menu->entries().size()));
    return nullptr;
}

OperationResult prepend(OperationCall& call)
{
    auto const menu = TRY(container(call));
    TRY(put_entries(call, *menu, 0));
    return nullptr;
}

OperationResult insert(OperationCall& call)
{
    auto const menu = TRY(container(call));
    // Only 0 up to the int32 maximum is accepted; what a position past the end means is up to
    // MenuNode::insert.
    auto const position = TRY(call.integer("position", 0, k_last_position));
    TRY(put_entries(call, *menu, static_cast<std::size_t>(position)));
    return nullptr;
}

OperationResult remove(OperationCall& call)
{
    auto const menu = TRY(container(call));
    auto const entry = TRY(node(call, "item"));
    // False when the entry is not a direct child of this menu.
    if (!menu->remove(*entry)) {
        return std::unexpected(std::string("The entry is not in that menu"));
    }
    return nullptr;
}

// The id of the removed entry; null when the page had already closed it.
OperationResult remove_at(OperationCall& call)
{
    auto const menu = TRY(container(call));
    auto const position = TRY(call.integer("position", 0, k_last_position));
    // A null result means there was no entry at that position.
    auto const removed = menu->remove_at(static_cast<std::size_t>(position));
    if (!removed) {
        return std::unexpected("The menu has no entry at " + std::to_string(position));
    }
    return id_or_null(call, removed.get());
}

OperationResult clear(OperationCall& call)
{
    auto const menu = TRY(container(call));
    // Removes the first entry until remove_at reports none left, so an empty menu ends at once.
    while (menu->remove_at(0)) { }
    return nullptr;
}

OperationResult items(OperationCall& call)
{
    auto const menu = TRY(container(call));
    Json list = Json::array();
    for (auto const& entry : menu->entries()) {
        // Each entry as id (null when no longer in the table), kind name and key, in menu order.
        list.push_back(Json { { "id", id_or_null(call, entry.get()) }, { "kind", base::enum_name(entry->kind()) },
            { "key", entry->key() } });
    }
    return list;
}

OperationResult get(OperationCall& call)
{
    auto const menu = TRY(container(call));
    std::string const key = TRY(call.text("key"));
    // Null rather than an error when no entry has that key.
    auto const found = menu->find(key);
    return id_or_null(call, found.get());
}

// At the pointer, or at {x, y} in the calling window's page.
OperationResult popup(OperationCall& call)
{
    auto const menu = TRY(container(call));
    // Only a top-level menu with a GTK menu may pop up; submenus are refused here.
    if (menu->menu() == nullptr || menu->kind() != MenuKind::Menu) {
        return std::unexpected(std::string("Only a menu can pop up"));
    }
    // The pointer is used only when both x and y are absent. If just one is given, the other fails
    // as a missing argument below.
    if (!call.args.contains("x") && !call.args.contains("y")) {
        gtk_menu_popup_at_pointer(menu->menu(), nullptr);
        return nullptr;
    }
    auto const x = TRY(call.integer("x", 0, k_last_position));
    auto const y = TRY(call.integer("y", 0, k_last_position));
    HostWindow const* window = TRY(call.target_window());
    // Null while the view has no GDK window, which is reported as not shown.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->view));
    if (surface == nullptr) {
        return std::unexpected("The window " + window->label + " is not shown");
    }
    // A 1 by 1 rectangle at the point. With both gravities north-west, the menu's top-left corner
    // lands on (x, y).
    GdkRectangle const place { static_cast<int>(x), static_cast<int>(y), 1, 1 };
    gtk_menu_popup_at_rect(menu->menu(), surface, &place, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    return nullptr;
}

OperationResult popdown(OperationCall& call)
{
    auto const menu = TRY(container(call));
    gtk_menu_popdown(menu->menu());
    return nullptr;
}

OperationResult is_open(OperationCall& call)
{
    auto const menu = TRY(container(call));
    // True while the GTK menu is mapped, that is, on screen.
    return gtk_widget_get_mapped(GTK_WIDGET(menu->menu())) != FALSE;
}

OperationResult kind(OperationCall& call)
{
    auto const found = TRY(node(call));
    return base::enum_name(found->kind());
}

OperationResult text(OperationCall& call)
{
    auto const found = TRY(with_text(call));
    return found->text();
}

// Fails on a node without text, such as a separator, before the text argument is read.
OperationResult set_text(OperationCall& call)
{
    auto const found = TRY(with_text(call));
    found->set_text(TRY(call.text("text")));
    return nullptr;
}

OperationResult is_enabled(OperationCall& call)
{
    auto const found = TRY(node(call));
    return found->enabled();
}

OperationResult set_enabled(OperationCall& call)
{
    auto const found = TRY(node(call));
    found->set_enabled(TRY(call.flag("enabled")));
    return nullptr;
}

OperationResult is_checked(OperationCall& call)
{
    // Both reading and setting the check state are refused for any kind other than a check entry.
    auto const found = TRY(check_entry(call));
    return found->checked();
}

OperationResult set_checked(OperationCall& call)
{
    auto const found = TRY(check_entry(call));
    found->set_checked(TRY(call.flag("checked")));
    return nullptr;
}

// A key combination such as "<Control>q", shown beside the text; null or
// "" clears it.
OperationResult set_accelerator(OperationCall& call)
{
    auto const found = TRY(with_text(call));
    // A null or missing accelerator becomes "", which clears it.
    auto const accelerator = TRY(call.optional_text("accelerator"));
    if (!found->set_accelerator(accelerator.value_or(""))) {
        return std::unexpected("The accelerator " + *accelerator + " is not a key combination");
    }
    return nullptr;
}

// The image with the id in "icon"; null clears it.
OperationResult set_icon(OperationCall& call)
{
    auto const found = TRY(with_text(call));
    // A missing key and a null value both clear the icon.
    if (!call.args.contains("icon") || call.args["icon"].is_null()) {
        found->set_icon(nullptr);
        return nullptr;
    }
    auto const image = TRY(call.resource<ImageResource>("icon", "image"));
    found->set_icon(image->pixbuf());
    return nullptr;
}

// As if the user had chosen the entry.
OperationResult activate(OperationCall& call)
{
    auto const found = TRY(node(call));
    // Only items and check entries can be activated; menus, submenus and separators are refused.
    if (found->kind() != MenuKind::Item && found->kind() != MenuKind::Check) {
        return std::unexpected("The " + std::string(base::enum_name(found->kind())) + " cannot be activated");
    }
    found->activate();
    return nullptr;
}

// The names find_operation matches after the "menus." prefix.
constexpr OperationEntry k_operations[] = {
    { "new", &new_node },
    { "append", &append },
    { "prepend", &prepend },
    { "insert", &insert },
    { "remove", &remove },
    { "remove_at", &remove_at },
    { "clear", &clear },
    { "items", &items },
    { "get", &get },
    { "popup", &popup },
    { "popdown", &popdown },
    { "is_open", &is_open },
    { "kind", &kind },
    { "text", &text },
    { "set_text", &set_text },
    { "is_enabled", &is_enabled },
    { "set_enabled", &set_enabled },
    { "is_checked", &is_checked },
    { "set_checked", &set_checked },
    { "set_accelerator", &set_accelerator },
    { "set_icon", &set_icon },
    { "activate", &activate },
};

} // namespace

std::span<OperationEntry const> menus_operations()
{
    return k_operations;
}

} // namespace tavrin::shell
