// base::Owned releases its handle exactly once, through the release function
// of its type, and never a null or a handle it handed on.

#include "base/owned.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace tavrin::base {
namespace {

struct Handle {
    int id = 0;
};

std::vector<int>& released()
{
    static std::vector<int> ids;
    return ids;
}

void release_handle(Handle* handle)
{
    released().push_back(handle->id);
}

using HandlePtr = Owned<Handle, release_handle>;

TEST(Owned, ReleasesOnceAndNeverANullOrAMovedHandle)
{
    released().clear();
    Handle first { 1 };
    Handle second { 2 };
    {
        HandlePtr const empty;
        HandlePtr owner(&first);
        HandlePtr moved = std::move(owner);
        EXPECT_TRUE(released().empty());
        moved.reset(&second);
        EXPECT_EQ(released(), std::vector<int> { 1 });
        Handle* handed_on = HandlePtr(&first).release();
        EXPECT_EQ(handed_on, &first);
    }
    EXPECT_EQ(released(), (std::vector<int> { 1, 2 }));
}

} // namespace
} // namespace tavrin::base
