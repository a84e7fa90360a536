#pragma once
// Runs one command as a task, with the steps every command module shares:
// find the module's state (Lookup: CommandEnv -> std::optional<Env>), decode
// the arguments, run the body, answer. OnException turns an exception out of
// the body into the module's fixed text with its cause; whatever the body
// held is marked failed by then. A body giving an empty optional leaves the
// call unanswered (the process is ending).
//
// The steps run in the task, after the dispatcher has returned, so a bad
// argument is reported by the task. A body is
// `asio::awaitable<R> (Env, CommandCall const&, Arguments)` when it reads the
// call's channels (the call outlives the body), or the same without the
// call; R is a CommandResult or a std::optional of one.

#include "host/arguments.h"
#include "host/command_entry.h"

#include <asio/awaitable.hpp>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tavrin::host {

template<auto Lookup, auto OnException, auto Body>
asio::awaitable<void> run_command_task(CommandCall call, CommandEnv env)
{
    auto state = Lookup(env);
    if (!state) {
        call.reject(missing_state_text(call.name()));
        co_return;
    }
    auto args = Arguments::parse(call.name(), call.arguments_json());
    if (!args) {
        call.reject(args.error());
        co_return;
    }
    using Env = std::remove_cvref_t<decltype(*state)>;
    std::optional<CommandResult> result;
    try {
        // NOTE: the awaitable is made before co_await, never as a temporary
        // inside it: GCC 12 can destroy such temporaries twice.
        auto body = [&] {
            if constexpr (std::is_invocable_v<decltype(Body), Env, CommandCall const&, Arguments>) {
                return Body(std::move(*state), std::as_const(call), std::move(*args));
            } else {
                return Body(std::move(*state), std::move(*args));
            }
        }();
        result = co_await std::move(body);
    } catch (...) {
        result = CommandResult { std::unexpect, OnException(std::current_exception()) };
    }
    if (result) {
        answer(call, std::move(*result));
    }
}

} // namespace tavrin::host
