/*
 * Checks that a CommandCall passes only its first answer to the host, and that a StateRegistry
 * holds one shared record per type, refusing a second of the same type while taking other types.
 */
#include "host/command_call.h"
#include "host/state_registry.h"
#include "support/recording_answer.h"

#include <gtest/gtest.h>
#include <string>

namespace tavrin::host {
namespace {

TEST(CommandCall, OnlyTheFirstAnswerReachesTheHost)
{
    auto [call, box] = core::testing::make_call("outbox");
    EXPECT_FALSE(call.answered());
    // Reject, resolve, reject: a count of one with the text "first" shows the later two were
    // dropped.
    call.reject("first");
    call.resolve("null");
    call.reject("third");
    EXPECT_TRUE(call.answered());
    auto const answer = box->peek();
    EXPECT_EQ(answer.count, 1);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, "first");
}

TEST(StateRegistry, HoldsOneRecordPerTypeAndRefusesASecond)
{
    // Two structs of the same layout are distinct entries, so records are keyed by type, not
    // content.
    struct First {
        int value;
    };
    struct Second {
        int value;
    };
    StateRegistry registry;
    EXPECT_EQ(registry.find<First>(), nullptr);
    ASSERT_TRUE(registry.manage(std::make_shared<First>(First { 1 })));
    EXPECT_FALSE(registry.manage(std::make_shared<First>(First { 2 })));
    ASSERT_TRUE(registry.manage(std::make_shared<Second>(Second { 3 })));
    EXPECT_EQ(registry.find<First>()->value, 1);
    EXPECT_EQ(registry.find<Second>()->value, 3);
}

} // namespace
} // namespace tavrin::host
