#pragma once
// What the update commands share: the wrapper that runs one as a task (the
// dispatcher's steps for the update commands: look up UpdateState and the
// updater component, decode the arguments, run the body, answer), and the
// commands' entries for the dispatcher.

#include "host/arguments.h"
#include "host/command_entry.h"
#include "updates/update_state.h"
#include "updates/update_texts.h"
#include "updates/updater.h"

#include <asio/awaitable.hpp>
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

// A body: `asio::awaitable<host::CommandResult> (UpdateEnv, host::CommandCall
// const&, host::Arguments)`, or the same giving an UpdateOutcome. The body
// may read the call's channels; the call outlives the body.
template<auto Body> asio::awaitable<void> run_update_command(host::CommandCall call, host::CommandEnv env)
{
    auto state = env.states->find<UpdateState>();
    auto component = env.states->find<UpdaterComponent>();
    if (!state || !component) {
        call.reject(host::missing_state_text(call.name()));
        co_return;
    }
    auto args = host::Arguments::parse(call.name(), call.arguments_json());
    if (!args) {
        call.reject(args.error());
        co_return;
    }
    UpdateOutcome result;
    try {
        // NOTE: the awaitable is made before co_await, never as a temporary
        // inside it: GCC 12 can destroy such temporaries twice.
        auto body = Body(UpdateEnv { std::move(state), std::move(component), env.runtime }, call, std::move(*args));
        result = co_await std::move(body);
    } catch (...) {
        // Whatever slot the body held is marked failed by now.
        result = std::unexpected(
            host::CommandFailure { update_state_unavailable(), host::exception_cause(std::current_exception()) });
    }
    if (result)
        host::answer(call, std::move(*result));
}

// The entries of the update commands, which the core's dispatcher lists.
host::CommandEntry check_update_command();
host::CommandEntry download_update_command();
host::CommandEntry install_update_command();

} // namespace tavrin::updates
