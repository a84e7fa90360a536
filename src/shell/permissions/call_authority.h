#pragma once
// Decides, for every call the page makes through the bridge, where it goes:
// to one of the shell's components when the resolved table grants it to the
// calling window and origin, nowhere when it is a component operation
// without a grant, and to the program's command dispatcher otherwise.
// Channel messages are pushed by the bridge outside the call path and so
// never meet this check.

#include "shell/permissions/permission_table.h"

#include <set>
#include <string>
#include <string_view>

namespace tavrin::shell {

// Who is calling: the name of the window whose page made the call, and
// whether that page is of the program's own origin.
struct CallSource {
    std::string_view window;
    bool own_origin = false;
};

enum class CallRoute {
    Component, // a granted component operation
    Refused, // a component operation without a grant: reject, call nothing
    Command, // not a component operation: the program's dispatcher decides
};

class CallAuthority {
public:
    explicit CallAuthority(PermissionSet const& permissions);

    [[nodiscard]] CallRoute route(std::string_view name, CallSource source) const;

    // The page's text for a refused call.
    [[nodiscard]] static std::string refusal(std::string_view name);

private:
    [[nodiscard]] static bool covers(GrantRecord const& record, CallSource source);

    std::set<std::string, std::less<>> m_operations;
    ResolvedTable const* m_table;
};

} // namespace tavrin::shell
