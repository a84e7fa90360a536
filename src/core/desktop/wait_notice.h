#pragma once
// Says once that a call still waits, when it has waited a while. A call into
// the desktop keyring may wait as long as its user takes to answer a prompt
// to create or unlock it, a prompt that may be on a display nobody watches;
// a start that waits in silence looks hung.

#include <chrono>
#include <functional>
#include <thread>

namespace tavrin::core {

class WaitNotice {
public:
    using Say = std::function<void()>;

    // Calls `say` on a thread of its own once `after` has passed, unless this
    // object is gone first. Without a thread to spare it says nothing.
    WaitNotice(std::chrono::milliseconds after, Say say);
    // The wait is over: from here on nothing is said, and a `say` under way
    // has returned.
    ~WaitNotice() = default;
    WaitNotice(WaitNotice const&) = delete;
    WaitNotice& operator=(WaitNotice const&) = delete;

private:
    std::jthread m_thread; // asked to stop and joined when this goes
};

} // namespace tavrin::core
