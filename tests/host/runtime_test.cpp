#include "host/flag_claim.h"
#include "host/runtime.h"

#include <asio/steady_timer.hpp>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace tavrin::host {
namespace {

// Coroutines take what they use as parameters: a capturing lambda's closure
// would be gone before the coroutine resumes.
asio::awaitable<void> fetch_on_blocking_pool(Runtime& runtime, std::promise<std::pair<std::string, bool>>& done)
{
    auto const task_thread = std::this_thread::get_id();
    auto result = co_await run_blocking(runtime,
        [task_thread] { return std::pair { std::string { "folders" }, std::this_thread::get_id() != task_thread }; });
    done.set_value(result.value_or(std::pair { std::string { "failed" }, false }));
}

TEST(RunBlocking, AnswersTheJobsValueFromAnotherThread)
{
    Runtime runtime { 2, 2 };
    std::promise<std::pair<std::string, bool>> done;
    runtime.spawn(fetch_on_blocking_pool(runtime, done));
    auto const [value, other_thread] = done.get_future().get();
    EXPECT_EQ(value, "folders");
    EXPECT_TRUE(other_thread);
}

// The failure's cause as the log would show it; "no failure" when the job
// came back.
template<typename Result> std::string cause_of(Result const& result)
{
    if (result) {
        return "no failure";
    }
    return std::string { result.error().cause.kind } + " " + result.error().cause.detail;
}

asio::awaitable<void> failing_value_job(Runtime& runtime, std::promise<std::string>& failed)
{
    auto result = co_await run_blocking(runtime, []() -> int { throw std::runtime_error { "worker died" }; });
    failed.set_value(cause_of(result));
}

asio::awaitable<void> failing_void_job(Runtime& runtime, std::promise<std::string>& failed)
{
    auto result = co_await run_blocking(runtime, [] { throw std::out_of_range { "void worker died" }; });
    failed.set_value(cause_of(result));
}

TEST(RunBlocking, AJobThatThrowsBecomesTaskFailedNamingTheException)
{
    Runtime runtime { 1, 1 };
    std::promise<std::string> value_failed;
    runtime.spawn(failing_value_job(runtime, value_failed));
    // The type only: an exception's own text may quote the input it choked on.
    EXPECT_EQ(value_failed.get_future().get(), "exception std::runtime_error");
    std::promise<std::string> void_failed;
    runtime.spawn(failing_void_job(runtime, void_failed));
    EXPECT_EQ(void_failed.get_future().get(), "exception std::out_of_range");
}

asio::awaitable<void> claim_and_wait(std::atomic<bool>& flag, std::promise<void>& claimed)
{
    auto const claim = FlagClaim::try_claim(flag);
    claimed.set_value();
    asio::steady_timer never { co_await asio::this_coro::executor, std::chrono::hours { 1 } };
    co_await never.async_wait(asio::use_awaitable);
}

TEST(Runtime, ATaskDroppedWhileWaitingStillClearsItsFlag)
{
    std::atomic<bool> flag { false };
    std::promise<void> claimed;
    {
        Runtime runtime { 1, 1 };
        runtime.spawn(claim_and_wait(flag, claimed));
        claimed.get_future().wait();
        EXPECT_TRUE(flag.load());
    } // the runtime stops; the waiting task is destroyed unfinished
    EXPECT_FALSE(flag.load());
}

} // namespace
} // namespace tavrin::host
