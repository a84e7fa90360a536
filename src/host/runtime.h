#pragma once
// The asynchronous runtime of the commands: a pool of threads for their tasks
// and a separate pool for blocking work (mail-server sessions, the
// credential store, timers that hold a delivery). A task never blocks a task
// thread: it hands blocking work to run_blocking and awaits it.

#include "host/command_failure.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <cstddef>
#include <exception>
#include <expected>
#include <type_traits>
#include <utility>

namespace tavrin::host {

// A blocking job that did not complete: it failed inside (an exception) or
// it was dropped before it ran to its end. Callers answer their own failure
// text for it; the cause says which exception, for the log.
struct TaskFailed {
    base::FailureCause cause;
};

class Runtime {
public:
    static constexpr std::size_t k_default_blocking_threads = 32;

    // task_threads 0 picks the number of hardware threads.
    explicit Runtime(std::size_t task_threads = 0, std::size_t blocking_threads = k_default_blocking_threads);
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;
    // Stops both pools and joins their threads; unfinished tasks are dropped
    // without an answer, as when the process ends.
    ~Runtime();

    [[nodiscard]] asio::any_io_executor tasks()
    {
        return m_tasks.get_executor();
    }
    [[nodiscard]] asio::any_io_executor blocking()
    {
        return m_blocking.get_executor();
    }

    // Starts a task that runs by itself; nobody waits for it or cancels it.
    // An exception escaping the task ends only that task.
    void spawn(asio::awaitable<void> task);

private:
    asio::thread_pool m_tasks;
    asio::thread_pool m_blocking;
};

// Runs `work` on the blocking pool and awaits its result without holding a
// task thread. A job that fails inside (throws) comes back as TaskFailed
// instead of an exception. When the runtime stops first, the waiting task
// is dropped with it and answers nothing, as when the process ends.
template<typename F>
asio::awaitable<std::expected<std::invoke_result_t<F&>, TaskFailed>> run_blocking(Runtime& runtime, F work)
{
    using Result = std::invoke_result_t<F&>;
    // NOTE: each awaitable is made before its co_await, never as a
    // temporary inside it: GCC 12 can destroy such temporaries twice.
    try {
        if constexpr (std::is_void_v<Result>) {
            auto job = [task = std::move(work)]() mutable -> asio::awaitable<void> {
                task();
                co_return;
            };
            auto done = asio::co_spawn(runtime.blocking(), std::move(job), asio::use_awaitable);
            co_await std::move(done);
            co_return std::expected<void, TaskFailed> {};
        } else {
            auto job = [task = std::move(work)]() mutable -> asio::awaitable<Result> {
                co_return task();
            };
            auto done = asio::co_spawn(runtime.blocking(), std::move(job), asio::use_awaitable);
            co_return co_await std::move(done);
        }
    } catch (...) {
        co_return std::unexpected(TaskFailed { exception_cause(std::current_exception()) });
    }
}

} // namespace tavrin::host
