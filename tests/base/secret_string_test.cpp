/*
 * Checks that SecretString and wipe_string leave no secret bytes behind. Adopting or wiping a
 * std::string empties it and zeroes its whole capacity, and moving a SecretString leaves the
 * source empty.
 */
#include "base/secret_string.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace tavrin::base {
namespace {

// Checks up to the capacity rather than the size, so bytes past the current end are checked too.
bool all_zero(std::string const& text)
{
    auto const* begin = text.data();
    return std::all_of(begin, begin + text.capacity(), [](char c) { return c == '\0'; });
}

TEST(SecretString, AdoptWipesTheSourceBufferIncludingCapacity)
{
    std::string source(100, 'k');
    source.resize(10); // older, longer contents remain in the capacity
    auto const secret = SecretString::adopt(source);
    EXPECT_EQ(secret.view(), std::string(10, 'k'));
    EXPECT_TRUE(source.empty());
    EXPECT_TRUE(all_zero(source));
}

TEST(SecretString, MoveLeavesTheSourceEmpty)
{
    SecretString first { "hunter2" };
    SecretString second = std::move(first);
    EXPECT_EQ(second.view(), "hunter2");
    EXPECT_TRUE(first.empty()); // NOLINT(bugprone-use-after-move): the point of the test
    // Move assignment over an existing secret is tested as well as move construction.
    SecretString third { "other" };
    third = std::move(second);
    EXPECT_EQ(third.view(), "hunter2");
    EXPECT_TRUE(second.empty()); // NOLINT(bugprone-use-after-move)
}

TEST(SecretString, WipeString)
{
    std::string text = "0123456789abcdef0123456789abcdef";
    wipe_string(text);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(all_zero(text));
}

} // namespace
} // namespace tavrin::base
