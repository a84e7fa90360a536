#include "core/desktop/wait_notice.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <utility>

namespace tavrin::core {

WaitNotice::WaitNotice(std::chrono::milliseconds after, Say say)
{
    try {
        m_thread = std::jthread([after, say = std::move(say)](std::stop_token const& stop) {
            std::mutex mutex;
            std::condition_variable_any woken;
            std::unique_lock lock { mutex };
            // Woken early only by the stop this object asks for when it goes.
            woken.wait_for(lock, stop, after, [] { return false; });
            if (!stop.stop_requested()) {
                say();
            }
        });
    } catch (std::system_error const&) {
        // NOTE: no thread for a notice; the call it would speak of goes on.
    }
}

} // namespace tavrin::core
