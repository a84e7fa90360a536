#include "core/desktop/wait_notice.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace tavrin::core {
namespace {

using namespace std::chrono_literals;

// What a notice said, for a test to wait on.
struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    int times = 0;

    WaitNotice::Say listener()
    {
        return [this] {
            std::lock_guard const lock { mutex };
            ++times;
            changed.notify_all();
        };
    }
    int count()
    {
        std::lock_guard const lock { mutex };
        return times;
    }
    // Whether it was said before a deadline far beyond any scheduling delay.
    bool wait_for_first()
    {
        std::unique_lock lock { mutex };
        return changed.wait_for(lock, 60s, [this] { return times > 0; });
    }
};

// A call that ends before the notice is due says nothing, even when the
// notice's thread has not had a chance to run yet; one that outlasts it is
// told of once, however long it goes on.
TEST(WaitNotice, SaysOnceWhenTheWaitOutlastsItsDelayAndNothingOtherwise)
{
    {
        Heard heard;
        {
            WaitNotice const notice { 1h, heard.listener() };
        }
        EXPECT_EQ(heard.count(), 0) << "said although the wait ended long before the delay";
    }
    {
        Heard heard;
        {
            WaitNotice const notice { 0ms, heard.listener() };
            ASSERT_TRUE(heard.wait_for_first()) << "a wait past the delay was never told of";
        }
        EXPECT_EQ(heard.count(), 1);
    }
}

} // namespace
} // namespace tavrin::core
