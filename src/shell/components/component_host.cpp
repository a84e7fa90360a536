/*
 * Removes and finds the host's windows by label: removal drops every window with that label,
 * lookup returns the first match or null.
 */
#include "shell/components/component_host.h"

#include <algorithm>

namespace tavrin::shell {

void ComponentHost::remove_window(std::string_view label)
{
    std::erase_if(m_windows, [&](HostWindow const& window) { return window.label == label; });
}

HostWindow const* ComponentHost::window(std::string_view label) const
{
    auto const found = std::ranges::find(m_windows, label, &HostWindow::label);
    // The pointer goes stale once windows are added or removed.
    return found != m_windows.end() ? &*found : nullptr;
}

} // namespace tavrin::shell
