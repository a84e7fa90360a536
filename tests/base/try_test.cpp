// TRY and CO_TRY: a value comes out, an error leaves the function at once
// (nothing after the failing step runs), for value and void results, in
// plain functions and in the coroutines the async commands are.

#include "base/try.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <expected>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::base {
namespace {

using Result = std::expected<int, std::string>;

Result half(int value)
{
    // Odd input fails with "odd: " followed by the number, so a test can tell which halving
    // stopped.
    if (value % 2 != 0) {
        return std::unexpected("odd: " + std::to_string(value));
    }
    return value / 2;
}

std::expected<void, std::string> not_negative(int value)
{
    if (value < 0) {
        return std::unexpected(std::string { "negative" });
    }
    return {};
}

// Returns a move-only value, so TRY must move it out of the expected rather than copy it.
std::expected<std::unique_ptr<int>, std::string> boxed(int value)
{
    TRY(not_negative(value));
    return std::make_unique<int>(value);
}

// Records every step it reached, so a test sees where a failure stopped it.
Result quarter(int value, std::vector<std::string>& reached)
{
    TRY(not_negative(value));
    reached.emplace_back("checked");
    auto const box = TRY(boxed(value));
    reached.emplace_back("boxed");
    // The inner half runs first on *box and the outer half on its result. For example, 8 gives 4,
    // then 2; 6 gives 3, then fails with "odd: 3"; 5 fails in the inner call.
    int const result = TRY(half(TRY(half(*box))));
    reached.emplace_back("halved");
    return result;
}

asio::awaitable<Result> co_quarter(int value, std::vector<std::string>& reached)
{
    // Mirrors quarter step for step, so both tests can share k_cases.
    CO_TRY(not_negative(value));
    reached.emplace_back("checked");
    auto const box = CO_TRY(boxed(value));
    reached.emplace_back("boxed");
    int const result = CO_TRY(half(CO_TRY(half(*box))));
    reached.emplace_back("halved");
    co_return result;
}

Result run_co_quarter(int value, std::vector<std::string>& reached)
{
    asio::io_context io;
    std::optional<Result> answer;
    // The completion handler gets any exception and the coroutine's result; answer is set only
    // when the coroutine finishes.
    asio::co_spawn(io, co_quarter(value, reached), [&](std::exception_ptr failure, Result result) {
        EXPECT_FALSE(failure);
        answer = std::move(result);
    });
    // Nothing else is queued, so run returns once the coroutine and its handler are done.
    io.run();
    // If the handler never ran, an error is returned so the comparison fails visibly.
    return answer.value_or(std::unexpected(std::string { "the coroutine never finished" }));
}

struct Case {
    int input;
    Result expected;
    std::vector<std::string> reached;
};

std::vector<Case> const k_cases {
    { 8, 2, { "checked", "boxed", "halved" } },
    { -4, std::unexpected(std::string { "negative" }), {} },
    { 6, std::unexpected(std::string { "odd: 3" }), { "checked", "boxed" } },
    { 5, std::unexpected(std::string { "odd: 5" }), { "checked", "boxed" } },
};

TEST(Try, YieldsTheValueOrReturnsTheFirstErrorAtOnce)
{
    for (Case const& c : k_cases) {
        std::vector<std::string> reached;
        EXPECT_EQ(quarter(c.input, reached), c.expected) << c.input;
        EXPECT_EQ(reached, c.reached) << c.input;
    }
}

TEST(Try, CoTryDoesTheSameInsideACoroutine)
{
    for (Case const& c : k_cases) {
        std::vector<std::string> reached;
        EXPECT_EQ(run_co_quarter(c.input, reached), c.expected) << c.input;
        EXPECT_EQ(reached, c.reached) << c.input;
    }
}

TEST(Try, MovesAMoveOnlyValueOut)
{
    auto const taken = [](int value) -> std::expected<int, std::string> {
        std::unique_ptr<int> const box = TRY(boxed(value));
        return *box + 1;
    };
    EXPECT_EQ(taken(41), 42);
    EXPECT_EQ(taken(-1), std::unexpected(std::string { "negative" }));
}

} // namespace
} // namespace tavrin::base
