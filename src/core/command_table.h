#pragma once
// The table of commands the dispatcher knows. Each command lives in its own
// file (command_<name>.cpp) and offers one function that returns its entry;
// adding a command is that file plus one line in command_table.cpp.

#include "core/host.h"
#include "core/runtime.h"
#include "core/state_registry.h"

#include <asio/awaitable.hpp>

#include <span>
#include <string_view>

namespace tavrin::core {

// What a command reaches besides its call. Both outlive every task: the
// host keeps them until the process ends.
struct CommandEnv {
    StateRegistry* states;
    Runtime* runtime;
};

// Runs to its end on the calling thread and answers the call.
using SyncCommand = void (*)(CommandCall& call, CommandEnv env);
// Runs as a task on the runtime; owns the call and answers it when done.
using AsyncCommand = asio::awaitable<void> (*)(CommandCall call, CommandEnv env);

struct CommandEntry {
    std::string_view name;
    SyncCommand sync = nullptr;   // exactly one of the two is set
    AsyncCommand async = nullptr;
};

// The commands whose bodies exist, in no particular order.
[[nodiscard]] std::span<CommandEntry const> command_table();

// Selects by the name's length first, then compares the whole name byte for
// byte. Null when nothing matches.
[[nodiscard]] CommandEntry const* find_command(std::span<CommandEntry const> table, std::string_view name);

// One function per command file.
CommandEntry current_account_command();
CommandEntry connect_command();
CommandEntry load_draft_command();
CommandEntry save_draft_command();
CommandEntry queue_message_command();
CommandEntry undo_queued_command();
CommandEntry discard_queued_command();
CommandEntry outbox_command();
CommandEntry pause_sync_command();
CommandEntry headers_command();
CommandEntry search_mail_command();
CommandEntry conversation_command();
CommandEntry body_command();
CommandEntry cache_policy_command();
CommandEntry set_cache_policy_command();
CommandEntry cache_usage_command();
CommandEntry cache_recent_command();
CommandEntry sync_command();
CommandEntry sync_progress_command();
CommandEntry submit_queued_command();
CommandEntry send_command();
// The update commands live with the updater (src/updates).
CommandEntry check_update_command();
CommandEntry download_update_command();
CommandEntry install_update_command();

} // namespace tavrin::core
