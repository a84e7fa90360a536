#pragma once
// What every command body shares: the decoded arguments of a call, the
// shape of a result, and the wrappers that look up AppState, decode, run the
// body and answer the call, for synchronous commands and for tasks.

#include "core/app_state.h"
#include "core/command_table.h"
#include "core/failure_texts.h"
#include "provider/records.h"
#include "provider/secret_string.h"
#include "storage/cache_policy.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavrin::core {

// A command's outcome: the result as JSON text, or the failure the call is
// rejected with (its text, and the cause for the log).
using CommandResult = std::expected<std::string, CommandFailure>;

inline constexpr std::string_view k_json_null = "null";

class ArgumentsObject;

// The arguments of one call, parsed from the host's JSON text. Each getter
// decodes one argument by its exact key into the declared type; its failure
// is the rejection text naming the argument and the command.
class Arguments {
public:
    [[nodiscard]] static std::expected<Arguments, std::string> parse(std::string_view command, std::string_view json);

    Arguments(Arguments&&) noexcept;
    Arguments& operator=(Arguments&&) noexcept;
    ~Arguments();

    [[nodiscard]] std::expected<std::string, std::string> text(std::string_view key) const;
    // Takes the secret out: the arguments keep no copy of it, so a second
    // read finds it empty.
    [[nodiscard]] std::expected<provider::SecretString, std::string> secret(std::string_view key) const;
    [[nodiscard]] std::expected<std::int64_t, std::string> i64(std::string_view key) const;
    [[nodiscard]] std::expected<std::uint32_t, std::string> u32(std::string_view key) const;
    [[nodiscard]] std::expected<provider::AccountConfig, std::string> account(std::string_view key) const;
    [[nodiscard]] std::expected<provider::Outgoing, std::string> outgoing(std::string_view key) const;
    [[nodiscard]] std::expected<provider::Header, std::string> header(std::string_view key) const;
    [[nodiscard]] std::expected<storage::CachePolicy, std::string> cache_policy(std::string_view key) const;

private:
    Arguments(std::string command, std::unique_ptr<ArgumentsObject> object);

    std::string m_command;
    std::unique_ptr<ArgumentsObject> m_object;
};

// The rejection of an argument that did not decode, naming the argument,
// the command and the decoder's reason.
[[nodiscard]] std::string invalid_argument_text(std::string_view command, std::string_view key,
                                                std::string_view reason);

// The rejection when AppState is not registered (cannot happen once
// setup_app has run).
[[nodiscard]] std::string missing_state_text(std::string_view command);

// Runs one store step under the store mutex and releases it again. A marked
// mutex or a failed step becomes the storage text.
template<typename Step>
auto store_step(AppState& state, Step&& step)
    -> std::expected<typename std::invoke_result_t<Step&, storage::MailStore&>::value_type, CommandFailure>
{
    using Value = typename std::invoke_result_t<Step&, storage::MailStore&>::value_type;
    auto store = state.store.lock();
    if (!store)
        return std::unexpected(storage_unavailable_from_lock(store.error()));
    auto result = step(**store);
    if (!result)
        return std::unexpected(storage_unavailable_from_error(result.error()));
    if constexpr (std::is_void_v<Value>)
        return {};
    else
        return std::move(*result);
}

// Answers the call; a failure's cause goes to the log first.
inline void answer(CommandCall& call, CommandResult result)
{
    if (result) {
        call.resolve(std::move(*result));
        return;
    }
    log_failure(call.name(), result.error());
    call.reject(std::move(result.error().text));
}

using SyncBody = CommandResult (*)(AppState& state, Arguments const& args);

// Looks up AppState, parses the arguments, runs Body and answers, all on
// the calling thread. An exception out of the body answers the storage text
// (whatever it held is marked failed by now) and logs what it was.
template<SyncBody Body>
void run_sync_command(CommandCall& call, CommandEnv env)
{
    auto const state = env.states->find<AppState>();
    if (!state) {
        call.reject(missing_state_text(call.name()));
        return;
    }
    auto const args = Arguments::parse(call.name(), call.arguments_json());
    if (!args) {
        call.reject(args.error());
        return;
    }
    try {
        answer(call, Body(*state, *args));
    } catch (...) {
        answer(call, std::unexpected(storage_unavailable_from_exception(std::current_exception())));
    }
}

// What an asynchronous body gets: its own handle of AppState and the
// runtime for blocking work.
struct TaskEnv {
    std::shared_ptr<AppState> state;
    Runtime* runtime;
};

using AsyncBody = asio::awaitable<CommandResult> (*)(TaskEnv env, Arguments args);

// The task of an asynchronous command: the same steps as a synchronous one,
// run after the dispatcher has returned, so a bad argument is reported by
// the task.
template<AsyncBody Body>
asio::awaitable<void> run_async_command(CommandCall call, CommandEnv env)
{
    auto state = env.states->find<AppState>();
    if (!state) {
        call.reject(missing_state_text(call.name()));
        co_return;
    }
    auto args = Arguments::parse(call.name(), call.arguments_json());
    if (!args) {
        call.reject(args.error());
        co_return;
    }
    CommandResult result;
    try {
        // NOTE: the awaitable is made before co_await, never as a temporary
        // inside it: GCC 12 can destroy such temporaries twice.
        auto body = Body(TaskEnv{std::move(state), env.runtime}, std::move(*args));
        result = co_await std::move(body);
    } catch (...) {
        result = std::unexpected(storage_unavailable_from_exception(std::current_exception()));
    }
    answer(call, std::move(result));
}

} // namespace tavrin::core
