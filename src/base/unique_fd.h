#pragma once
// The one owner of a POSIX file descriptor: closes it exactly once, whichever
// way its scope is left. Move-only; a moved-from owner holds nothing. A caller
// that must know whether closing worked (a file being written) calls close().

#include <unistd.h>
#include <utility>

namespace tavrin::base {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~UniqueFd()
    {
        reset();
    }

    [[nodiscard]] int get() const
    {
        return m_fd;
    }
    [[nodiscard]] bool valid() const
    {
        return m_fd >= 0;
    }

    // Closes now; false (errno set) when the system reported a failure,
    // such as a write that could not be completed.
    [[nodiscard]] bool close()
    {
        return ::close(std::exchange(m_fd, -1)) == 0;
    }

private:
    void reset()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
    }

    int m_fd = -1;
};

} // namespace tavrin::base
