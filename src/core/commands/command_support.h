#pragma once
// What every mail command body shares: the wrappers that look up AppState,
// decode the arguments, run the body and answer the call, for synchronous
// commands and for tasks, and the store step.

#include "core/app_state.h"
#include "core/failure_texts.h"
#include "host/arguments.h"
#include "host/command_entry.h"
#include "host/command_task.h"

#include <asio/awaitable.hpp>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavrin::core {

// Runs one store step under the store mutex and releases it again. A marked
// mutex or a failed step becomes the storage text.
template<typename Step>
auto store_step(AppState& state, Step&& step)
    -> std::expected<typename std::invoke_result_t<Step&, storage::MailStore&>::value_type, host::CommandFailure>
{
    using Value = typename std::invoke_result_t<Step&, storage::MailStore&>::value_type;
    auto store = state.store.lock();
    if (!store) {
        return std::unexpected(storage_unavailable_from_lock(store.error()));
    }
    auto result = step(**store);
    if (!result) {
        return std::unexpected(storage_unavailable_from_error(result.error()));
    }
    if constexpr (std::is_void_v<Value>) {
        return {};
    } else {
        return std::move(*result);
    }
}

using SyncBody = host::CommandResult (*)(AppState& state, host::Arguments const& args);

// Looks up AppState, parses the arguments, runs Body and answers, all on
// the calling thread. An exception out of the body answers the storage text
// (whatever it held is marked failed by now) and logs what it was.
template<SyncBody Body> void run_sync_command(host::CommandCall& call, host::CommandEnv env)
{
    auto const state = env.states->find<AppState>();
    if (!state) {
        call.reject(host::missing_state_text(call.name()));
        return;
    }
    auto const args = host::Arguments::parse(call.name(), call.arguments_json());
    if (!args) {
        call.reject(args.error());
        return;
    }
    try {
        host::answer(call, Body(*state, *args));
    } catch (...) {
        host::answer(call, std::unexpected(storage_unavailable_from_exception(std::current_exception())));
    }
}

// What an asynchronous body gets: its own handle of AppState and the
// runtime for blocking work.
struct TaskEnv {
    std::shared_ptr<AppState> state;
    host::Runtime* runtime;
};

using AsyncBody = asio::awaitable<host::CommandResult> (*)(TaskEnv env, host::Arguments args);

// AppState and the runtime, or nothing before start-up has registered them.
[[nodiscard]] inline std::optional<TaskEnv> task_env(host::CommandEnv env)
{
    auto state = env.states->find<AppState>();
    if (!state) {
        return std::nullopt;
    }
    return TaskEnv { std::move(state), env.runtime };
}

// The task of an asynchronous command: the same steps as a synchronous one
// (host/command_task.h), an exception answering the storage text.
template<AsyncBody Body>
inline constexpr host::AsyncCommand run_async_command
    = &host::run_command_task<&task_env, &storage_unavailable_from_exception, Body>;

} // namespace tavrin::core
