#pragma once
// The table of commands the dispatcher knows. Each command lives in its own
// file (command_<name>.cpp) and offers one function that returns its entry;
// adding a command is that file plus one line in command_table.cpp.

#include "host/command_entry.h"

#include <span>
#include <string_view>

namespace tavrin::core {

using host::CommandEntry;

// The commands whose bodies exist, in no particular order.
[[nodiscard]] std::span<host::CommandEntry const> command_table();

// Selects by the name's length first, then compares the whole name byte for
// byte. Null when nothing matches.
[[nodiscard]] host::CommandEntry const* find_command(std::span<host::CommandEntry const> table, std::string_view name);

// One function per command file.
host::CommandEntry current_account_command();
host::CommandEntry connect_command();
host::CommandEntry load_draft_command();
host::CommandEntry save_draft_command();
host::CommandEntry queue_message_command();
host::CommandEntry undo_queued_command();
host::CommandEntry discard_queued_command();
host::CommandEntry outbox_command();
host::CommandEntry pause_sync_command();
host::CommandEntry headers_command();
host::CommandEntry search_mail_command();
host::CommandEntry conversation_command();
host::CommandEntry body_command();
host::CommandEntry cache_policy_command();
host::CommandEntry set_cache_policy_command();
host::CommandEntry cache_usage_command();
host::CommandEntry cache_recent_command();
host::CommandEntry sync_command();
host::CommandEntry sync_progress_command();
host::CommandEntry submit_queued_command();
host::CommandEntry send_command();

} // namespace tavrin::core
