#pragma once
// A mutex that owns the value it guards, so nobody touches the value without
// holding the lock. When a critical section ends by an exception, the mutex
// is marked failed for the rest of the process: the value may be half
// changed, so every later lock attempt reports LockFailed instead of handing
// it out.
//
// NOTE: never hold a Lock across co_await. The exception check counts the
// exceptions in flight on the current thread, and a task may resume on
// another one; the state rules forbid holding a lock while waiting anyway.

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace tavrin::host {

// A lock attempt on a mutex that an earlier holder left by failing.
struct LockFailed { };

template<typename T> class Guarded {
public:
    class Lock {
    public:
        Lock(Lock&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr))
            , m_exceptions_at_lock(other.m_exceptions_at_lock)
        {
        }
        Lock& operator=(Lock&&) = delete;
        Lock(Lock const&) = delete;
        Lock& operator=(Lock const&) = delete;
        ~Lock()
        {
            if (m_owner == nullptr) {
                return;
            }
            // More exceptions in flight than when the lock was taken: this
            // critical section is being left by one.
            if (std::uncaught_exceptions() > m_exceptions_at_lock) {
                m_owner->m_failed.store(true);
            }
            m_owner->m_mutex.unlock();
        }

        [[nodiscard]] T& operator*() const
        {
            return m_owner->m_value;
        }
        [[nodiscard]] T* operator->() const
        {
            return &m_owner->m_value;
        }

    private:
        friend class Guarded;
        explicit Lock(Guarded& owner)
            : m_owner(&owner)
            , m_exceptions_at_lock(std::uncaught_exceptions())
        {
        }

        Guarded* m_owner;
        int m_exceptions_at_lock;
    };

    template<typename... Args>
    explicit Guarded(Args&&... args)
        : m_value(std::forward<Args>(args)...)
    {
    }
    Guarded(Guarded const&) = delete;
    Guarded& operator=(Guarded const&) = delete;

    // Waits for the mutex. A mutex marked failed is released again at once
    // and the attempt fails; the mark never clears.
    [[nodiscard]] std::expected<Lock, LockFailed> lock()
    {
        m_mutex.lock();
        if (m_failed.load()) {
            m_mutex.unlock();
            return std::unexpected(LockFailed {});
        }
        return Lock { *this };
    }

    [[nodiscard]] bool failed() const
    {
        return m_failed.load();
    }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_failed { false };
    T m_value;
};

} // namespace tavrin::host
