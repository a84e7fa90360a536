#pragma once
// Looking at file modes in tests: the permission bits of a path as it is
// (links not followed), and a umask set for one scope.

#include <filesystem>
#include <sys/stat.h>

namespace tavrin::test_files {

inline constexpr int k_missing = -1;

// The permission bits of `path` itself, or k_missing.
inline int mode_of(std::filesystem::path const& path)
{
    struct stat found {};
    if (::lstat(path.c_str(), &found) != 0) {
        return k_missing;
    }
    return static_cast<int>(found.st_mode & 07777);
}

// The process's umask for one scope; the previous one comes back after.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ScopedUmask(ScopedUmask const&) = delete;
    ScopedUmask& operator=(ScopedUmask const&) = delete;
    ~ScopedUmask()
    {
        ::umask(m_previous);
    }

private:
    mode_t m_previous;
};

} // namespace tavrin::test_files
