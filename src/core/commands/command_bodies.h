/*
 * Declares every command body in two groups. Synchronous bodies take AppState and the parsed
 * arguments and return the JSON text or the failure. The others are coroutines that get a TaskEnv,
 * which holds a shared handle of AppState and the runtime, and their own arguments. Each group is
 * listed in alphabetical order.
 */
#pragma once
// The body of every mail command, one per command file (command_<name>.cpp),
// as the command table lists them. Synchronous bodies answer within the call,
// in call order (the page relies on it); the others run as tasks.

#include "core/app_state.h"
#include "core/commands/command_support.h"
#include "host/arguments.h"

#include <asio/awaitable.hpp>

namespace tavrin::core {

// State and arguments come by reference, so a synchronous body cannot keep them past its return.
// It must finish its store and account steps before the call is answered.
[[nodiscard]] host::CommandResult cache_policy_command(AppState& state, host::Arguments const& args);
[[nodiscard]] host::CommandResult cache_usage_command(AppState& state, host::Arguments const& args);
[[nodiscard]] host::CommandResult conversation_command(AppState& state, host::Arguments const& args);
[[nodiscard]] host::CommandResult current_account_command(AppState& state, host::Arguments const& args);
[[nodiscard]] host::CommandResult discard_queued_command(AppState& state, host::Arguments const& args);
[[nodiscard]] host::CommandResult headers_command(AppState& state, host::Arguments const& args);
[[nodiscard]] host::CommandResult load_draft_command(AppState& state, host::Arguments const& args);
[[nodiscard]] host::CommandResult outbox_command(AppState& state, host::Arguments const& args);
[[nodiscard]] host::CommandResult pause_sync_command(AppState& state, host::Arguments const& args);
[[nodiscard]] host::CommandResult queue_message_command(AppState& state, host::Arguments const& args);
[[nodiscard]] host::CommandResult save_draft_command(AppState& state, host::Arguments const& args);
[[nodiscard]] host::CommandResult search_mail_command(AppState& state, host::Arguments const& args);
[[nodiscard]] host::CommandResult set_cache_policy_command(AppState& state, host::Arguments const& args);
[[nodiscard]] host::CommandResult sync_progress_command(AppState& state, host::Arguments const& args);
[[nodiscard]] host::CommandResult undo_queued_command(AppState& state, host::Arguments const& args);

// TaskEnv and Arguments come by value because the task may run after the dispatcher has returned.
// The shown body, cache_recent and connect bodies give their network work to the blocking pool
// through the runtime in TaskEnv.
[[nodiscard]] asio::awaitable<host::CommandResult> body_command(TaskEnv env, host::Arguments args);
[[nodiscard]] asio::awaitable<host::CommandResult> cache_recent_command(TaskEnv env, host::Arguments args);
[[nodiscard]] asio::awaitable<host::CommandResult> connect_command(TaskEnv env, host::Arguments args);
[[nodiscard]] asio::awaitable<host::CommandResult> send_command(TaskEnv env, host::Arguments args);
[[nodiscard]] asio::awaitable<host::CommandResult> submit_queued_command(TaskEnv env, host::Arguments args);
[[nodiscard]] asio::awaitable<host::CommandResult> sync_command(TaskEnv env, host::Arguments args);

} // namespace tavrin::core
