#pragma once
// The shell's component operations the page can be granted, and the runner
// the bridge hands a granted call to. Each component keeps its operations
// in a file of its own (component_<name>.cpp).

#include "shell/components/operation_call.h"

#include <span>
#include <string_view>

namespace tavrin::shell {

[[nodiscard]] std::span<OperationEntry const> application_operations();
[[nodiscard]] std::span<OperationEntry const> events_operations();
[[nodiscard]] std::span<OperationEntry const> images_operations();
[[nodiscard]] std::span<OperationEntry const> menus_operations();
[[nodiscard]] std::span<OperationEntry const> paths_operations();
[[nodiscard]] std::span<OperationEntry const> resources_operations();
[[nodiscard]] std::span<OperationEntry const> status_icons_operations();
[[nodiscard]] std::span<OperationEntry const> views_operations();
[[nodiscard]] std::span<OperationEntry const> windows_operations();

// The operation of that full name; null when the shell has none.
[[nodiscard]] OperationEntry const* find_operation(std::string_view full_name);

// Runs the operation the call names with its arguments and answers the
// call. False, with the call untouched, when the shell has no such
// operation.
bool run_operation(ComponentHost& host, std::string_view window, host::CommandCall& call);

} // namespace tavrin::shell
