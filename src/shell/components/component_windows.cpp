// What the page may ask about a window: its name, title, places and sizes
// (in logical pixels; scale_factor gives the physical ones), monitors,
// cursor, theme and state; and the maximize toggle a double click on the
// page's drag area asks for. Nothing else here changes a window.

#include "base/glib_owned.h"
#include "shell/components/component_operations.h"

#include <cstring>
#include <gtk/gtk.h>

namespace tavrin::shell {

namespace {

using Json = nlohmann::json;

Json point(int x, int y)
{
    return Json { { "x", x }, { "y", y } };
}

Json extent(int width, int height)
{
    return Json { { "width", width }, { "height", height } };
}

Json rectangle(GdkRectangle const& area)
{
    return Json { { "x", area.x }, { "y", area.y }, { "width", area.width }, { "height", area.height } };
}

// A null monitor becomes JSON null, so the monitor queries answer null rather than fail when the
// display has none to give. The name is the monitor's model, or null when GDK knows none. Geometry
// and work area are in the display's logical coordinates, and scale_factor converts them to
// physical pixels.
Json monitor_json(GdkMonitor* monitor)
{
    if (monitor == nullptr) {
        return nullptr;
    }
    GdkRectangle geometry {};
    GdkRectangle work_area {};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work_area);
    char const* model = gdk_monitor_get_model(monitor);
    return Json { { "name", model != nullptr ? Json(model) : Json() }, { "position", point(geometry.x, geometry.y) },
        { "size", extent(geometry.width, geometry.height) }, { "work_area", rectangle(work_area) },
        { "scale_factor", gdk_monitor_get_scale_factor(monitor) } };
}

GtkWindow* gtk_of(HostWindow const* window)
{
    return window->window;
}

// The window's toolkit surface; only a window that has been shown has one.
ArgResult<GdkWindow*> surface(OperationCall const& call)
{
    HostWindow const* window = TRY(call.target_window());
    // The surface check runs here once, so none of the GDK calls after it is ever handed a null
    // surface.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk_of(window)));
    if (gdk == nullptr) {
        return std::unexpected("The window " + window->label + " is not shown");
    }
    return gdk;
}

// Tests one bit of the surface's state mask; for example a maximized, focused window has MAXIMIZED
// and FOCUSED set, so asking for MAXIMIZED answers true and FULLSCREEN false. A window not yet
// shown gives the surface error, not false.
ArgResult<bool> has_state(OperationCall const& call, GdkWindowState flag)
{
    GdkWindow* gdk = TRY(surface(call));
    return (gdk_window_get_state(gdk) & flag) != 0;
}

// One operation per state bit, made at compile time; the table below makes one each for
// fullscreen, minimized, maximized, above, below and sticky.
template<GdkWindowState Flag> OperationResult state_query(OperationCall& call)
{
    return TRY(has_state(call, Flag));
}

// Turns a GTK getter that answers a gboolean into a JSON true or false. Unlike the state queries
// it needs no surface, so it also answers for a window never shown.
template<gboolean (*Query)(GtkWindow*)> OperationResult window_query(OperationCall& call)
{
    HostWindow const* window = TRY(call.target_window());
    return Query(gtk_of(window)) != FALSE;
}

// Every host window's label, in the order host.windows() gives them, with or without a view.
OperationResult list(OperationCall& call)
{
    Json labels = Json::array();
    for (HostWindow const& window : call.host.windows()) {
        labels.push_back(window.label);
    }
    return labels;
}

OperationResult title(OperationCall& call)
{
    HostWindow const* window = TRY(call.target_window());
    char const* text = gtk_window_get_title(gtk_of(window));
    // A window with no title answers an empty text, not null.
    return text != nullptr ? text : "";
}

OperationResult scale_factor(OperationCall& call)
{
    HostWindow const* window = TRY(call.target_window());
    // A whole-number factor of physical over logical pixels; at 2, an inner_size of 800 by 600
    // covers 1600 by 1200 physical pixels.
    return gtk_widget_get_scale_factor(GTK_WIDGET(gtk_of(window)));
}

// Where the window's content begins on the screen.
OperationResult inner_position(OperationCall& call)
{
    GdkWindow* gdk = TRY(surface(call));
    int x = 0;
    int y = 0;
    // The origin is in root-window coordinates, not relative to the monitor.
    gdk_window_get_origin(gdk, &x, &y);
    return point(x, y);
}

// Where the window's frame begins, title bar and border included.
OperationResult outer_position(OperationCall& call)
{
    GdkWindow* gdk = TRY(surface(call));
    GdkRectangle frame {};
    // The frame extents take in the decorations the window manager draws around the surface.
    gdk_window_get_frame_extents(gdk, &frame);
    return point(frame.x, frame.y);
}

OperationResult inner_size(OperationCall& call)
{
    HostWindow const* window = TRY(call.target_window());
    GtkWidget* widget = GTK_WIDGET(gtk_of(window));
    // This reads the widget's allocation, so unlike the other geometry queries it needs no
    // surface.
    return extent(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
}

OperationResult outer_size(OperationCall& call)
{
    GdkWindow* gdk = TRY(surface(call));
    GdkRectangle frame {};
    // The same frame rectangle as outer_position, read for its size.
    gdk_window_get_frame_extents(gdk, &frame);
    return extent(frame.width, frame.height);
}

OperationResult current_monitor(OperationCall& call)
{
    GdkWindow* gdk = TRY(surface(call));
    // GDK picks the monitor that holds the surface, and monitor_json turns a null pick into JSON
    // null.
    return monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk));
}

OperationResult primary_monitor(OperationCall&)
{
    // Needs no window. When the display names no primary monitor, GDK answers null and so does
    // this query.
    return monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default()));
}

OperationResult monitor_at_point(OperationCall& call)
{
    // Both coordinates are bounded to the 32-bit range, so the narrowing casts below keep their
    // values; a missing or non-integer x or y fails with the argument error.
    auto const x = TRY(call.integer("x", INT32_MIN, INT32_MAX));
    auto const y = TRY(call.integer("y", INT32_MIN, INT32_MAX));
    return monitor_json(
        gdk_display_get_monitor_at_point(gdk_display_get_default(), static_cast<int>(x), static_cast<int>(y)));
}

OperationResult monitors(OperationCall&)
{
    GdkDisplay* display = gdk_display_get_default();
    Json all = Json::array();
    // The count is read again on each pass; each entry is one monitor's JSON, in the display's
    // index order.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return all;
}

OperationResult cursor_position(OperationCall&)
{
    GdkDisplay* display = gdk_display_get_default();
    // Reads the default seat's pointer. The screen out-parameter is passed null because only the
    // coordinates are wanted, and these are on the screen, not in the window.
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer == nullptr) {
        return std::unexpected(std::string("There is no pointer on this display"));
    }
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return point(x, y);
}

// The window has no theme of its own: it follows the desktop's.
OperationResult theme(OperationCall& call)
{
    HostWindow const* window = TRY(call.target_window());
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(gtk_of(window)));
    gboolean prefer_dark = FALSE;
    gchar* raw_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &raw_name, nullptr);
    // Takes ownership of the string g_object_get allocated, so it is freed on every return.
    base::GCharPtr const name(raw_name);
    // Dark when the application prefers the dark variant, or when the theme's name ends in -dark
    // or :dark; a name such as X:dark answers dark even with the preference off. A null name with
    // the preference off answers light.
    bool const dark_name = name && (g_str_has_suffix(name.get(), "-dark") || g_str_has_suffix(name.get(), ":dark"));
    return prefer_dark != FALSE || dark_name ? "dark" : "light";
}

OperationResult is_focused(OperationCall& call)
{
    return window_query<&gtk_window_is_active>(call);
}

OperationResult is_decorated(OperationCall& call)
{
    return window_query<&gtk_window_get_decorated>(call);
}

OperationResult is_resizable(OperationCall& call)
{
    return window_query<&gtk_window_get_resizable>(call);
}

// The toolkit offers maximizing to every window that can be resized.
OperationResult is_maximizable(OperationCall& call)
{
    return window_query<&gtk_window_get_resizable>(call);
}

// Window managers offer minimizing to ordinary top-level windows.
OperationResult is_minimizable(OperationCall& call)
{
    HostWindow const* window = TRY(call.target_window());
    // Only the normal type hint counts; any other hint, such as dialog or utility, answers false.
    return gtk_window_get_type_hint(gtk_of(window)) == GDK_WINDOW_TYPE_HINT_NORMAL;
}

OperationResult is_closable(OperationCall& call)
{
    return window_query<&gtk_window_get_deletable>(call);
}

OperationResult is_visible(OperationCall& call)
{
    HostWindow const* window = TRY(call.target_window());
    // This is the flag that show and hide set, not whether the window is on screen now.
    return gtk_widget_get_visible(GTK_WIDGET(gtk_of(window))) != FALSE;
}

OperationResult is_enabled(OperationCall& call)
{
    HostWindow const* window = TRY(call.target_window());
    // The window widget's sensitivity; an insensitive window takes no input.
    return gtk_widget_get_sensitive(GTK_WIDGET(gtk_of(window))) != FALSE;
}

// What a double click on a title bar does, for a page that draws its own:
// a resizable window toggles between maximized and its size before.
OperationResult double_click_maximize(OperationCall& call)
{
    HostWindow const* window = TRY(call.target_window());
    GtkWindow* gtk = gtk_of(window);
    // A window that cannot be resized is left as it is. Both paths answer null, so the page gets
    // no new state back.
    if (!gtk_window_get_resizable(gtk)) {
        return nullptr;
    }
    if (gtk_window_is_maximized(gtk)) {
        gtk_window_unmaximize(gtk);
    } else {
        gtk_window_maximize(gtk);
    }
    return nullptr;
}

// The names the page calls by. The state queries share one template each, so a new state bit needs
// only one row here.
constexpr OperationEntry k_operations[] = {
    { "list", &list },
    { "title", &title },
    { "scale_factor", &scale_factor },
    { "inner_position", &inner_position },
    { "outer_position", &outer_position },
    { "inner_size", &inner_size },
    { "outer_size", &outer_size },
    { "current_monitor", &current_monitor },
    { "primary_monitor", &primary_monitor },
    { "monitor_at_point", &monitor_at_point },
    { "monitors", &monitors },
    { "cursor_position", &cursor_position },
    { "theme", &theme },
    { "is_fullscreen", &state_query<GDK_WINDOW_STATE_FULLSCREEN> },
    { "is_minimized", &state_query<GDK_WINDOW_STATE_ICONIFIED> },
    { "is_maximized", &state_query<GDK_WINDOW_STATE_MAXIMIZED> },
    { "is_focused", &is_focused },
    { "is_decorated", &is_decorated },
    { "is_resizable", &is_resizable },
    { "is_maximizable", &is_maximizable },
    { "is_minimizable", &is_minimizable },
    { "is_closable", &is_closable },
    { "is_visible", &is_visible },
    { "is_enabled", &is_enabled },
    { "is_always_on_top", &state_query<GDK_WINDOW_STATE_ABOVE> },
    { "is_always_on_bottom", &state_query<GDK_WINDOW_STATE_BELOW> },
    { "is_on_all_workspaces", &state_query<GDK_WINDOW_STATE_STICKY> },
    { "double_click_maximize", &double_click_maximize },
};

} // namespace

// The span refers to the static table, which lives for the whole run.
std::span<OperationEntry const> windows_operations()
{
    return k_operations;
}

} // namespace tavrin::shell
