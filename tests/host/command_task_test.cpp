#include "host/command_task.h"
#include "support/recording_answer.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavrin::host {
namespace {

// A module of one number: its state, what its bodies get, and its fixed text.
struct ToyState {
    std::uint32_t base = 0;
};
struct ToyEnv {
    std::shared_ptr<ToyState> state;
};
constexpr std::string_view k_toy_broken = "The toy module failed.";

std::optional<ToyEnv> toy_env(CommandEnv env)
{
    auto state = env.states->find<ToyState>();
    if (!state) {
        return std::nullopt;
    }
    return ToyEnv { std::move(state) };
}

CommandFailure toy_failure(std::exception_ptr const& exception)
{
    return CommandFailure { k_toy_broken, exception_cause(exception) };
}

// Without the call: the state plus the argument "add".
asio::awaitable<CommandResult> add_body(ToyEnv env, Arguments args)
{
    auto const add = args.u32("add");
    if (!add) {
        co_return std::unexpected(CommandFailure { add.error() });
    }
    co_return std::to_string(env.state->base + *add);
}

// With the call: answers the call's own name.
asio::awaitable<std::optional<CommandResult>> name_body(ToyEnv, CommandCall const& call, Arguments)
{
    co_return CommandResult { "\"" + call.name() + "\"" };
}

asio::awaitable<CommandResult> throwing_body(ToyEnv, Arguments)
{
    throw std::out_of_range { "toy out of range" };
    co_return "never";
}

// The process is ending: nothing to answer.
asio::awaitable<std::optional<CommandResult>> ending_body(ToyEnv, CommandCall const&, Arguments)
{
    co_return std::nullopt;
}

// Runs one task to its end on this thread and gives what the host was answered.
template<auto Body>
core::testing::Answer run_task(StateRegistry& states, std::string name, std::string arguments = "{}")
{
    auto [call, box] = core::testing::make_call(std::move(name), std::move(arguments));
    asio::io_context tasks;
    asio::co_spawn(tasks,
        run_command_task<&toy_env, &toy_failure, Body>(std::move(call), CommandEnv { &states, nullptr }),
        asio::detached);
    tasks.run();
    return box->peek();
}

TEST(RunCommandTask, AnswersWhatTheBodyGives)
{
    StateRegistry states;
    ASSERT_TRUE(states.manage(std::make_shared<ToyState>(ToyState { 40 })));
    auto const sum = run_task<&add_body>(states, "add", R"({"add":2})");
    EXPECT_EQ(sum.count, 1);
    EXPECT_TRUE(sum.resolved);
    EXPECT_EQ(sum.text, "42");
    // A body that takes the call reads it.
    auto const named = run_task<&name_body>(states, "whoami");
    EXPECT_TRUE(named.resolved);
    EXPECT_EQ(named.text, "\"whoami\"");
}

TEST(RunCommandTask, RefusesBeforeTheBodyWithoutStateOrWithBadArguments)
{
    StateRegistry empty;
    auto const no_state = run_task<&add_body>(empty, "add", R"({"add":2})");
    EXPECT_FALSE(no_state.resolved);
    EXPECT_EQ(no_state.text, missing_state_text("add"));

    StateRegistry states;
    ASSERT_TRUE(states.manage(std::make_shared<ToyState>()));
    auto const not_object = run_task<&add_body>(states, "add", "[]");
    ASSERT_EQ(not_object.count, 1);
    EXPECT_FALSE(not_object.resolved);
    EXPECT_EQ(not_object.text, Arguments::parse("add", "[]").error());
    // The body's own decoding refusal is its answer.
    auto const fraction = run_task<&add_body>(states, "add", R"({"add":1.5})");
    EXPECT_FALSE(fraction.resolved);
    EXPECT_EQ(fraction.text, "invalid args `add` for command `add`: invalid type: floating point `1.5`, expected u32");
}

TEST(RunCommandTask, AnExceptionAnswersTheModulesTextAndAnEmptyOutcomeNothing)
{
    StateRegistry states;
    ASSERT_TRUE(states.manage(std::make_shared<ToyState>()));
    auto const thrown = run_task<&throwing_body>(states, "throw");
    EXPECT_EQ(thrown.count, 1);
    EXPECT_FALSE(thrown.resolved);
    EXPECT_EQ(thrown.text, k_toy_broken);

    auto const ending = run_task<&ending_body>(states, "install");
    EXPECT_EQ(ending.count, 0);
}

} // namespace
} // namespace tavrin::host
