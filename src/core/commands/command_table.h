#pragma once
// The table of commands the dispatcher knows: one constant table, sorted by
// name and checked at compile time. Each command lives in its own file
// (command_<name>.cpp) with its body declared in command_bodies.h (the
// updater's in updates/update_command.h); adding a command is that file,
// its declaration and one row of command_table.cpp.

#include "host/command_entry.h"

#include <span>
#include <string_view>

namespace tavrin::core {

using host::CommandEntry;

// Every command, sorted by name, byte by byte.
[[nodiscard]] std::span<host::CommandEntry const> command_table();

// The entry named exactly `name` in `table`, which must be sorted by name
// (as command_table() is); null when none is.
[[nodiscard]] host::CommandEntry const* find_command(std::span<host::CommandEntry const> table, std::string_view name);

} // namespace tavrin::core
