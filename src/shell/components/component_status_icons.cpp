// Icons in the desktop's notification area. Making one asks the desktop's
// status-notifier watcher to show it and answers once it has; a desktop
// without one gets a clear failure and no icon.

#include "base/glib_owned.h"
#include "shell/components/component_operations.h"
#include "shell/components/image_resource.h"
#include "shell/components/status_icon.h"

namespace tavrin::shell {

namespace {

// The status icon named by the "id" argument.
ArgResult<std::shared_ptr<StatusIcon>> icon(OperationCall const& call)
{
    return call.resource<StatusIcon>("id", "status icon");
}

// The image named in `key`, or null when the argument is null or missing.
ArgResult<GdkPixbuf*> optional_image(OperationCall const& call, std::string_view key)
{
    // The key is checked here, so a missing argument and a null one both give a null pixbuf.
    auto const found = call.args.find(key);
    if (found == call.args.end() || found->is_null()) {
        return nullptr;
    }
    auto const image = TRY(call.resource<ImageResource>(key, "image"));
    return image->pixbuf();
}

// Missing or null gives no menu. Otherwise the id must name a top-level menu; a submenu or entry
// is refused.
ArgResult<std::shared_ptr<MenuNode>> optional_menu(OperationCall const& call)
{
    auto const found = call.args.find("menu");
    if (found == call.args.end() || found->is_null()) {
        return nullptr;
    }
    auto menu = TRY(call.resource<MenuNode>("menu", "menu"));
    if (menu->kind() != MenuKind::Menu) {
        return std::unexpected(std::string("A status icon's menu must be a menu"));
    }
    return menu;
}

// Only keys present are applied. For the icons and the menu, a present null clears; the other
// options are skipped when absent.
ArgResult<void> apply_options(OperationCall const& call, StatusIcon& target)
{
    if (call.args.contains("icon")) {
        target.set_icon(TRY(optional_image(call, "icon")));
    }
    if (call.args.contains("attention_icon")) {
        target.set_attention_icon(TRY(optional_image(call, "attention_icon")));
    }
    if (call.args.contains("menu")) {
        target.set_menu(TRY(optional_menu(call)));
    }
    if (auto const tooltip = TRY(call.optional_text("tooltip"))) {
        target.set_tooltip(*tooltip);
    }
    if (auto const title = TRY(call.optional_text("title"))) {
        target.set_title(*title);
    }
    if (auto const visible = TRY(call.optional_flag("visible"))) {
        target.set_visible(*visible);
    }
    if (auto const menu_on_activate = TRY(call.optional_flag("menu_on_activate"))) {
        target.set_menu_on_activate(*menu_on_activate);
    }
    return {};
}

// {key?, icon?, attention_icon?, menu?, tooltip?, title?, visible?,
// menu_on_activate?}; answers the icon's id once the desktop shows it.
OperationResult new_icon(OperationCall& call)
{
    auto const key = TRY(call.optional_text("key"));
    GError* error = nullptr;
    // Connects synchronously to the session bus; on failure `bus` is null and the error says why.
    base::GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        base::GErrorPtr const failure(error);
        return std::unexpected("No notification area: the desktop's session bus cannot be reached: "
            + std::string(failure ? failure->message : "unknown error"));
    }
    ResourceTable& resources = call.host.resources();
    auto created = std::make_shared<StatusIcon>(std::move(bus), key.value_or(""), call.host.events(), resources);
    // The icon goes into the table before publishing, because publish needs its id. On any failure
    // before registration that id is closed again, so no half-made icon stays behind.
    ResourceId const id = resources.add(created);
    auto ready = created->publish(id);
    if (ready) {
        ready = apply_options(call, *created);
    }
    if (!ready) {
        resources.close(id);
        return std::unexpected(std::move(ready).error());
    }
    // The call moves into a shared pointer so the callback can answer it whenever the watcher
    // replies.
    auto answer = std::make_shared<host::CommandCall>(std::move(call.call));
    created->register_with_watcher(
        [answer, id, weak = std::weak_ptr<StatusIcon>(created), &resources](std::expected<void, std::string> done) {
            auto const alive = weak.lock();
            if (!alive) {
                answer->reject("The status icon was closed before the notification area answered");
            } else if (done) {
                answer->resolve(std::to_string(id));
            } else {
                resources.close(id);
                answer->reject(std::move(done).error());
            }
        });
    return nullptr;
}

// The first icon whose key matches wins, since keys are not checked for uniqueness. An icon made
// without a key matches "".
ArgResult<std::pair<ResourceId, std::shared_ptr<StatusIcon>>> by_key(OperationCall const& call)
{
    std::string const key = TRY(call.text("key"));
    for (auto& found : call.host.resources().all<StatusIcon>()) {
        if (found.second->key() == key) {
            return std::move(found);
        }
    }
    return std::unexpected("There is no status icon with the key " + key);
}

// Null rather than an error when no icon has that key.
OperationResult get(OperationCall& call)
{
    std::string const key = TRY(call.text("key"));
    for (auto const& [id, found] : call.host.resources().all<StatusIcon>()) {
        if (found->key() == key) {
            return id;
        }
    }
    return nullptr;
}

// Fails when no icon has the key; otherwise closes it by its id.
OperationResult remove(OperationCall& call)
{
    auto const found = TRY(by_key(call));
    call.host.resources().close(found.first);
    return nullptr;
}

OperationResult set_icon(OperationCall& call)
{
    auto const target = TRY(icon(call));
    target->set_icon(TRY(optional_image(call, "icon")));
    return nullptr;
}

OperationResult set_attention_icon(OperationCall& call)
{
    auto const target = TRY(icon(call));
    // The image is read from the "icon" argument; missing or null clears the attention icon.
    target->set_attention_icon(TRY(optional_image(call, "icon")));
    return nullptr;
}

OperationResult set_menu(OperationCall& call)
{
    auto const target = TRY(icon(call));
    target->set_menu(TRY(optional_menu(call)));
    return nullptr;
}

OperationResult set_tooltip(OperationCall& call)
{
    auto const target = TRY(icon(call));
    target->set_tooltip(TRY(call.text("tooltip")));
    return nullptr;
}

OperationResult set_title(OperationCall& call)
{
    auto const target = TRY(icon(call));
    target->set_title(TRY(call.text("title")));
    return nullptr;
}

OperationResult set_visible(OperationCall& call)
{
    auto const target = TRY(icon(call));
    target->set_visible(TRY(call.flag("visible")));
    return nullptr;
}

// A required flag; no other options of the icon change.
OperationResult set_needs_attention(OperationCall& call)
{
    auto const target = TRY(icon(call));
    target->set_needs_attention(TRY(call.flag("needs_attention")));
    return nullptr;
}

// Whether activating the icon opens its menu instead of telling the page.
OperationResult set_menu_on_activate(OperationCall& call)
{
    auto const target = TRY(icon(call));
    target->set_menu_on_activate(TRY(call.flag("menu_on_activate")));
    return nullptr;
}

// Whether the desktop's watcher has the icon now.
OperationResult is_registered(OperationCall& call)
{
    // False until the watcher has answered a registration successfully, as far as StatusIcon
    // reports it.
    auto const target = TRY(icon(call));
    return target->registered();
}

// The names find_operation matches after the "status_icons." prefix.
constexpr OperationEntry k_operations[] = {
    { "new", &new_icon },
    { "get", &get },
    { "remove", &remove },
    { "set_icon", &set_icon },
    { "set_attention_icon", &set_attention_icon },
    { "set_menu", &set_menu },
    { "set_tooltip", &set_tooltip },
    { "set_title", &set_title },
    { "set_visible", &set_visible },
    { "set_needs_attention", &set_needs_attention },
    { "set_menu_on_activate", &set_menu_on_activate },
    { "is_registered", &is_registered },
};

} // namespace

std::span<OperationEntry const> status_icons_operations()
{
    return k_operations;
}

} // namespace tavrin::shell
