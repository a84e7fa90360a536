#pragma once
// The one owner of a file descriptor: closes it on every way out. A caller
// that must know whether closing worked (a file being written) closes it
// itself with close().

#include <unistd.h>

#include <utility>

namespace tavrin::provider {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd const&) = delete;
    UniqueFd& operator=(UniqueFd const&) = delete;
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    [[nodiscard]] int get() const { return m_fd; }

    // Closes now; false (errno set) when the system reported a failure,
    // such as a write that could not be completed.
    [[nodiscard]] bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd = -1;
};

} // namespace tavrin::provider
