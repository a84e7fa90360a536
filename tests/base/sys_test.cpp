#include "base/sys.h"
#include "support/temp_folder.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace tavrin::base::sys {
namespace {

// A failure names its call and carries errno with the system's text.
void expect_failure(SysResult<void> const& result, std::string_view call, int code)
{
    ASSERT_FALSE(result.has_value()) << call;
    EXPECT_EQ(result.error().source, "system");
    EXPECT_EQ(result.error().kind, call);
    EXPECT_EQ(result.error().code, code) << call;
    EXPECT_EQ(result.error().detail, std::generic_category().message(code));
}

TEST(Sys, EachFailureNamesItsCallAndError)
{
    test_folders::TempFolder const folder;
    auto const missing = open(folder.path() / "missing" / "file", O_RDONLY | O_CLOEXEC);
    ASSERT_FALSE(missing.has_value());
    expect_failure(std::unexpected(missing.error()), "open", ENOENT);

    ASSERT_TRUE(mkdir(folder.path() / "made", S_IRWXU).has_value());
    expect_failure(mkdir(folder.path() / "made", S_IRWXU), "mkdir", EEXIST);

    auto const file = folder.path() / "lock";
    auto first = open(file, O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    auto second = open(file, O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(first.has_value() && second.has_value());
    ASSERT_TRUE(flock(first->get(), LOCK_EX | LOCK_NB).has_value());
    // The lock belongs to the open file: a second descriptor cannot take it.
    expect_failure(flock(second->get(), LOCK_EX | LOCK_NB), "flock", EWOULDBLOCK);
    expect_failure(flock(-1, LOCK_EX | LOCK_NB), "flock", EBADF);
}

TEST(Sys, RandomBytesFillTheWholeSpanAndDiffer)
{
    std::array<unsigned char, 32> first {};
    std::array<unsigned char, 32> second {};
    ASSERT_TRUE(fill_random(first).has_value());
    ASSERT_TRUE(fill_random(second).has_value());
    EXPECT_NE(first, second);
    EXPECT_TRUE(fill_random({}).has_value());
}

} // namespace
} // namespace tavrin::base::sys
