// What the page may ask about the web views: which there are, where each
// sits in its window and how large it is; and the developer tools, in
// builds that carry them.

#include "shell/components/component_operations.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tavrin::shell {

namespace {

using Json = nlohmann::json;

// Each window holds one view, named as the window is.
ArgResult<HostWindow const*> target_view(OperationCall const& call)
{
    auto const label = TRY(call.optional_text("view"));
    std::string_view const name = label ? std::string_view(*label) : call.window;
    HostWindow const* found = call.host.window(name);
    if (found == nullptr || found->view == nullptr) {
        return std::unexpected("There is no view named " + std::string(name));
    }
    return found;
}

GtkAllocation allocation_of(HostWindow const* window)
{
    GtkAllocation area {};
    gtk_widget_get_allocation(GTK_WIDGET(window->view), &area);
    return area;
}

OperationResult list(OperationCall& call)
{
    Json views = Json::array();
    for (HostWindow const& window : call.host.windows()) {
        if (window.view != nullptr) {
            views.push_back(Json { { "label", window.label }, { "window", window.label } });
        }
    }
    return views;
}

// Within its window, in logical pixels.
OperationResult position(OperationCall& call)
{
    HostWindow const* window = TRY(target_view(call));
    GtkAllocation const area = allocation_of(window);
    return Json { { "x", area.x }, { "y", area.y } };
}

OperationResult size(OperationCall& call)
{
    HostWindow const* window = TRY(target_view(call));
    GtkAllocation const area = allocation_of(window);
    return Json { { "width", area.width }, { "height", area.height } };
}

// Opens the developer tools, or closes them when open; answers whether
// they are open now.
OperationResult toggle_inspector(OperationCall& call)
{
    HostWindow const* window = TRY(target_view(call));
    if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(window->view))) {
        return std::unexpected(std::string("The developer tools are not part of this build"));
    }
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->view);
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
        webkit_web_inspector_close(inspector);
        return false;
    }
    webkit_web_inspector_show(inspector);
    return true;
}

constexpr OperationEntry k_operations[] = {
    { "list", &list },
    { "position", &position },
    { "size", &size },
    { "toggle_inspector", &toggle_inspector },
};

} // namespace

std::span<OperationEntry const> views_operations()
{
    return k_operations;
}

} // namespace tavrin::shell
