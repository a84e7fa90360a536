// The application's queries and its listeners. Ending, hiding or restyling
// the application is not offered to the page at all.

#include "base/glib_owned.h"
#include "shell/components/component_operations.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <limits>
#include <string>
#include <webkit2/webkit2.h>

namespace tavrin::shell {

namespace {

std::string version_text(unsigned major, unsigned minor, unsigned micro)
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

OperationResult version(OperationCall& call)
{
    return call.host.context().config.version;
}

OperationResult name(OperationCall& call)
{
    return call.host.context().product.name;
}

// The shell is this program's own; what varies between machines is the
// toolkit and the web engine it runs on.
OperationResult shell_version(OperationCall&)
{
    return nlohmann::json {
        { "gtk", version_text(gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version()) },
        { "webkit", version_text(webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()) },
    };
}

OperationResult identifier(OperationCall& call)
{
    return call.host.context().config.identifier;
}

// "per-user" when the program runs from the user's own installation under
// ~/.local, "unpackaged" when it runs from anywhere else (a build folder).
OperationResult package_kind(OperationCall&)
{
    base::GCharPtr const executable(g_file_read_link("/proc/self/exe", nullptr));
    base::GCharPtr const user_prefix(g_build_filename(g_get_home_dir(), ".local", "", nullptr));
    bool const per_user = executable && user_prefix && g_str_has_prefix(executable.get(), user_prefix.get());
    return per_user ? "per-user" : "unpackaged";
}

OperationResult add_listener(OperationCall& call)
{
    std::string const event = TRY(call.text("event"));
    if (!is_event_name(event)) {
        return std::unexpected(call.wrong("event", "an event name"));
    }
    auto channel = TRY(call.channel("handler"));
    return call.host.application_events().listen(event, std::string(call.window), std::move(channel));
}

OperationResult remove_listener(OperationCall& call)
{
    std::string const event = TRY(call.text("event"));
    auto const id = TRY(call.integer("id", 1, std::numeric_limits<std::int64_t>::max()));
    return call.host.application_events().unlisten(event, static_cast<std::uint64_t>(id));
}

// The shell shows the one configured window; the page cannot open more.
OperationResult multiple_windows(OperationCall&)
{
    return false;
}

constexpr OperationEntry k_operations[] = {
    { "version", &version },
    { "name", &name },
    { "shell_version", &shell_version },
    { "identifier", &identifier },
    { "package_kind", &package_kind },
    { "add_listener", &add_listener },
    { "remove_listener", &remove_listener },
    { "multiple_windows", &multiple_windows },
};

} // namespace

std::span<OperationEntry const> application_operations()
{
    return k_operations;
}

} // namespace tavrin::shell
