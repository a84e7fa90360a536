/*
 * Owns the two thread pools commands run on, sizing them at construction and stopping them in the
 * destructor.
 */
#include "host/runtime.h"

#include <thread>

namespace tavrin::host {

namespace {
std::size_t task_thread_count(std::size_t requested)
{
    if (requested != 0) {
        return requested;
    }
    auto const hardware = std::thread::hardware_concurrency();
    // hardware_concurrency answers 0 when the count is unknown, and two task threads are used
    // then.
    return hardware == 0 ? 2 : hardware;
}
} // namespace

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : m_tasks(task_thread_count(task_threads))
    , m_blocking(blocking_threads == 0 ? 1 : blocking_threads)
{
}

Runtime::~Runtime()
{
    m_tasks.stop();
    m_blocking.stop();
    m_tasks.join();
    m_blocking.join();
}

void Runtime::spawn(asio::awaitable<void> task)
{
    asio::co_spawn(m_tasks, std::move(task), asio::detached);
}

} // namespace tavrin::host
