#pragma once
// What the shell's components work on: the application context, the
// windows and their views, the objects the page has made and the events
// between page and shell. Owned by the running shell; main thread only.

#include "shell/app_context.h"
#include "shell/components/event_hub.h"
#include "shell/components/resource_table.h"

#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace tavrin::shell {

struct HostWindow {
    std::string label;
    GtkWindow* window; // owned by GTK
    WebKitWebView* view; // owned by the window
};

class ComponentHost {
public:
    explicit ComponentHost(AppContext const& context)
        : m_context(context)
    {
    }
    ComponentHost(ComponentHost const&) = delete;
    ComponentHost& operator=(ComponentHost const&) = delete;

    [[nodiscard]] AppContext const& context() const
    {
        return m_context;
    }
    [[nodiscard]] ResourceTable& resources()
    {
        return m_resources;
    }
    // Events the page and the shell send each other.
    [[nodiscard]] EventHub& events()
    {
        return m_events;
    }
    // Events of the application itself, for the application's listeners.
    [[nodiscard]] EventHub& application_events()
    {
        return m_application_events;
    }

    void add_window(HostWindow window)
    {
        m_windows.push_back(std::move(window));
    }
    void remove_window(std::string_view label);
    [[nodiscard]] HostWindow const* window(std::string_view label) const;
    [[nodiscard]] std::vector<HostWindow> const& windows() const
    {
        return m_windows;
    }

private:
    AppContext const& m_context;
    // Before the resources: their widgets emit events until they are gone.
    EventHub m_events;
    EventHub m_application_events;
    ResourceTable m_resources;
    std::vector<HostWindow> m_windows;
};

} // namespace tavrin::shell
