#pragma once
// What the update commands share: the wrapper that runs one as a task (the
// dispatcher's steps for the update commands: look up UpdateState and the
// updater component, decode the arguments, run the body, answer), and the
// commands' entries for the dispatcher.

#include "host/arguments.h"
#include "host/command_entry.h"
#include "host/command_task.h"
#include "updates/update_state.h"
#include "updates/update_texts.h"
#include "updates/updater.h"

#include <asio/awaitable.hpp>
#include <exception>
#include <memory>
#include <optional>

namespace tavrin::updates {

// What an update command's body gets: its own handles of the state and the
// component, and the runtime for blocking work.
struct UpdateEnv {
    std::shared_ptr<UpdateState> state;
    std::shared_ptr<UpdaterComponent const> component;
    host::Runtime* runtime;
};

// What a body of a command that can end the process comes back with: its
// answer, or nothing when the process is ending and the call must stay
// unanswered (a successful installation).
using UpdateOutcome = std::optional<host::CommandResult>;
inline constexpr std::nullopt_t k_process_ending = std::nullopt;

// UpdateState, the updater component and the runtime, or nothing before
// start-up has registered them.
[[nodiscard]] inline std::optional<UpdateEnv> update_env(host::CommandEnv env)
{
    auto state = env.states->find<UpdateState>();
    auto component = env.states->find<UpdaterComponent>();
    if (!state || !component) {
        return std::nullopt;
    }
    return UpdateEnv { std::move(state), std::move(component), env.runtime };
}

// An exception out of an update body: the update state's text, with its cause.
[[nodiscard]] inline host::CommandFailure update_failure_from_exception(std::exception_ptr const& exception)
{
    return host::CommandFailure { update_state_unavailable(), host::exception_cause(exception) };
}

// The task of an update command (host/command_task.h). A body:
// `asio::awaitable<host::CommandResult> (UpdateEnv, host::CommandCall
// const&, host::Arguments)`, or the same giving an UpdateOutcome. The body
// may read the call's channels; the call outlives the body.
template<auto Body>
inline constexpr host::AsyncCommand run_update_command
    = &host::run_command_task<&update_env, &update_failure_from_exception, Body>;

// The bodies of the update commands, which the core's command table lists.
[[nodiscard]] asio::awaitable<host::CommandResult> check_update_command(
    UpdateEnv env, host::CommandCall const& call, host::Arguments args);
[[nodiscard]] asio::awaitable<host::CommandResult> download_update_command(
    UpdateEnv env, host::CommandCall const& call, host::Arguments args);
[[nodiscard]] asio::awaitable<UpdateOutcome> install_update_command(
    UpdateEnv env, host::CommandCall const& call, host::Arguments args);

} // namespace tavrin::updates
