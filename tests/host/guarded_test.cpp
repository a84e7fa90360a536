#include "host/flag_claim.h"
#include "host/guarded.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace tavrin::host {
namespace {

TEST(Guarded, ExceptionLeavingTheCriticalSectionMarksItForGood)
{
    Guarded<int> guarded { 5 };
    EXPECT_THROW(
        {
            auto lock = guarded.lock();
            ASSERT_TRUE(lock.has_value());
            **lock = 6;
            throw std::runtime_error { "failed while holding" };
        },
        std::runtime_error);
    EXPECT_TRUE(guarded.failed());
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_FALSE(guarded.lock().has_value());
    }
    // The failed attempts released the mutex: another thread is not stuck.
    std::thread other { [&] {
        EXPECT_FALSE(guarded.lock().has_value());
    } };
    other.join();
}

TEST(Guarded, LockTakenWhileAnExceptionIsInFlightIsMarkedOnlyByANewOne)
{
    Guarded<int> guarded { 0 };
    try {
        throw std::runtime_error { "outer" };
    } catch (...) {
        // Inside a handler no new exception is in flight: an orderly
        // critical section here must not mark the mutex.
        auto lock = guarded.lock();
        ASSERT_TRUE(lock.has_value());
        **lock = 1;
    }
    EXPECT_FALSE(guarded.failed());
    auto lock = guarded.lock();
    ASSERT_TRUE(lock.has_value());
    EXPECT_EQ(**lock, 1);
}

TEST(FlagClaim, SecondClaimFailsAndTheFlagClearsOnEveryWayOut)
{
    std::atomic<bool> flag { false };
    {
        auto claim = FlagClaim::try_claim(flag);
        ASSERT_TRUE(claim.has_value());
        EXPECT_TRUE(flag.load());
        EXPECT_FALSE(FlagClaim::try_claim(flag).has_value());
        EXPECT_TRUE(flag.load()); // a refused claim leaves it set
    }
    EXPECT_FALSE(flag.load());
    EXPECT_THROW(
        {
            auto claim = FlagClaim::try_claim(flag);
            throw std::runtime_error { "task failed" };
        },
        std::runtime_error);
    EXPECT_FALSE(flag.load());
}

} // namespace
} // namespace tavrin::host
