/*
 * Each wrapper makes one system call and, on failure, turns errno into a FailureCause through the
 * file-local `failed` helper, which must run before anything else can change errno. Descriptors
 * come back inside UniqueFd, so an early return or a dropped result closes them. read, send, recv,
 * flock, write_all and fill_random retry on EINTR. poll, connect and the rest pass every error,
 * EINTR included, to the caller.
 */
#include "base/sys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <system_error>
#include <unistd.h>

namespace tavrin::base::sys {

namespace {

// Reads errno at the moment it is called, so it must come straight after the failing call, before
// any other call can overwrite errno.
std::unexpected<FailureCause> failed(std::string_view call)
{
    return std::unexpected(system_failure(call, errno));
}

} // namespace

// Takes the code as an argument instead of reading errno, so it also serves codes obtained some
// other way; the detail is std::generic_category's message for that code.
FailureCause system_failure(std::string_view call, int code)
{
    return FailureCause { "system", call, code, std::generic_category().message(code) };
}

SysResult<UniqueFd> open(std::filesystem::path const& path, int flags, mode_t mode)
{
    // Wrapped at once so that UniqueFd closes the descriptor if the result is dropped; -1 here
    // only marks the failure.
    UniqueFd opened { ::open(path.c_str(), flags, mode) };
    if (!opened.valid()) {
        return failed("open");
    }
    return opened;
}

SysResult<UniqueFd> openat(int folder, std::string const& name, int flags, mode_t mode)
{
    UniqueFd opened { ::openat(folder, name.c_str(), flags, mode) };
    if (!opened.valid()) {
        return failed("openat");
    }
    return opened;
}

SysResult<void> mkdirat(int folder, std::string const& name, mode_t mode)
{
    if (::mkdirat(folder, name.c_str(), mode) != 0) {
        return failed("mkdirat");
    }
    return {};
}

SysResult<void> unlinkat(int folder, std::string const& name)
{
    if (::unlinkat(folder, name.c_str(), 0) != 0) {
        return failed("unlinkat");
    }
    return {};
}

SysResult<std::vector<std::string>> folder_entries(int folder)
{
    // fdopendir takes the descriptor it is given; the caller keeps its own.
    int const own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Reopening "." gives a separate descriptor with its own offset, so listing never moves the
    // caller's descriptor.
    if (own < 0) {
        return failed("openat");
    }
    // From here closedir owns `own` and closes it with the stream, so it must not also be closed
    // by hand.
    std::unique_ptr<DIR, int (*)(DIR*)> const listing { ::fdopendir(own), ::closedir };
    if (!listing) {
        // fdopendir failed without taking `own`, so it is closed here; the cause is captured first
        // because close may change errno.
        auto failure = failed("fdopendir");
        ::close(own);
        return failure;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on error, and only errno tells them apart, so errno
    // is cleared first.
    errno = 0;
    while (dirent const* entry = ::readdir(listing.get())) {
        std::string_view const name { entry->d_name };
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    // A nonzero errno after the loop means readdir failed; the names gathered so far are dropped.
    if (errno != 0) {
        return failed("readdir");
    }
    return names;
}

SysResult<void> mkdir(std::filesystem::path const& path, mode_t mode)
{
    if (::mkdir(path.c_str(), mode) != 0) {
        return failed("mkdir");
    }
    return {};
}

SysResult<void> flock(int fd, int operation)
{
    // Only EINTR repeats the request; any other errno ends the call as a failure.
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) {
            return failed("flock");
        }
    }
    return {};
}

SysResult<void> fill_random(std::span<unsigned char> bytes)
{
    // `filled` counts the bytes already written; each call asks only for the rest, so a return of
    // 256 when 300 were asked leads to a request for the remaining 44. An empty span makes no call
    // and succeeds.
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // Flags 0 reads the urandom source and blocks only until it is first initialised.
        auto const got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failed("getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

SysResult<struct stat> fstat(int fd)
{
    struct stat found {};
    if (::fstat(fd, &found) != 0) {
        return failed("fstat");
    }
    return found;
}

SysResult<struct stat> lstat(std::filesystem::path const& path)
{
    struct stat found {};
    if (::lstat(path.c_str(), &found) != 0) {
        return failed("lstat");
    }
    return found;
}

SysResult<void> fchmod(int fd, mode_t mode)
{
    if (::fchmod(fd, mode) != 0) {
        return failed("fchmod");
    }
    return {};
}

SysResult<void> chmod(std::filesystem::path const& path, mode_t mode)
{
    if (::chmod(path.c_str(), mode) != 0) {
        return failed("chmod");
    }
    return {};
}

SysResult<struct stat> stat(std::filesystem::path const& path)
{
    struct stat found {};
    if (::stat(path.c_str(), &found) != 0) {
        return failed("stat");
    }
    return found;
}

SysResult<std::size_t> read(int fd, void* buffer, std::size_t size)
{
    // Retries only a call interrupted before any byte was read; a short count is returned as it
    // is, so a caller that needs exactly `size` bytes loops itself. A size of 0 also answers 0.
    for (;;) {
        ssize_t const got = ::read(fd, buffer, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return failed("read");
        }
    }
}

SysResult<void> write_all(int fd, std::span<std::uint8_t const> bytes)
{
    // An empty span makes no system call and succeeds.
    while (!bytes.empty()) {
        ssize_t const written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failed("write");
        }
        // Drops what was written, so a short write of 3 of 10 bytes makes the next write start at
        // the fourth byte with 7 left.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

SysResult<UniqueFd> make_temporary(std::string& name, std::size_t suffix_length, int flags)
{
    // mkostemps rewrites the template in place, so `name` holds the chosen file name afterwards;
    // suffix_length must fit in an int.
    UniqueFd made { ::mkostemps(name.data(), static_cast<int>(suffix_length), flags) };
    if (!made.valid()) {
        return failed("mkostemps");
    }
    return made;
}

SysResult<void> close(UniqueFd& fd)
{
    // UniqueFd::close gives up the descriptor before closing it, so even a failed close leaves
    // nothing owned for the destructor to close again.
    if (!fd.close()) {
        return failed("close");
    }
    return {};
}

SysResult<void> rename(std::filesystem::path const& from, std::filesystem::path const& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return failed("rename");
    }
    return {};
}

SysResult<void*> map_read_only(int fd, std::size_t size)
{
    // The mapping does not depend on the descriptor: it stays valid after fd is closed and is
    // released only by munmap with the same size.
    void* const address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        return failed("mmap");
    }
    return address;
}

SysResult<UniqueFd> socket(int domain, int type, int protocol)
{
    UniqueFd made { ::socket(domain, type, protocol) };
    if (!made.valid()) {
        return failed("socket");
    }
    return made;
}

SysResult<void> connect(int fd, sockaddr const* address, socklen_t length)
{
    // Not retried on EINTR, because the connection attempt goes on after an interrupted connect;
    // the caller gets EINTR as the cause.
    if (::connect(fd, address, length) != 0) {
        return failed("connect");
    }
    return {};
}

SysResult<int> poll(pollfd* descriptors, nfds_t count, int wait_ms)
{
    int const ready = ::poll(descriptors, count, wait_ms);
    if (ready < 0) {
        return failed("poll");
    }
    return ready;
}

SysResult<int> socket_error(int fd)
{
    int error = 0;
    socklen_t length = sizeof error;
    // A failing getsockopt is the cause returned here; the socket's own error, such as
    // ECONNREFUSED after a non-blocking connect, is the successful value.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return failed("getsockopt");
    }
    return error;
}

SysResult<int> fcntl_flags(int fd)
{
    // set_fcntl_flags replaces every settable status flag, so a change starts from this value, as
    // in fcntl_flags(fd) | O_NONBLOCK, to keep the others.
    int const flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        return failed("fcntl");
    }
    return flags;
}

SysResult<void> set_fcntl_flags(int fd, int flags)
{
    if (::fcntl(fd, F_SETFL, flags) < 0) {
        return failed("fcntl");
    }
    return {};
}

SysResult<void> set_socket_timeouts(int fd, std::chrono::seconds limit)
{
    // Only whole seconds are set, and tv_usec stays 0; a limit of 0 seconds means no timeout in
    // either direction.
    timeval value {};
    value.tv_sec = limit.count();
    // The receive limit is set first; if the send limit then fails, the receive limit stays in
    // place while the failure is reported.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0
        || ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) != 0) {
        return failed("setsockopt");
    }
    return {};
}

SysResult<std::size_t> send(int fd, void const* data, std::size_t size, int flags)
{
    for (;;) {
        // A short count is returned as it is; unlike write_all, nothing loops to finish the
        // buffer.
        ssize_t const sent = ::send(fd, data, size, flags);
        if (sent >= 0) {
            return static_cast<std::size_t>(sent);
        }
        if (errno != EINTR) {
            return failed("send");
        }
    }
}

SysResult<std::size_t> recv(int fd, void* buffer, std::size_t size, int flags)
{
    for (;;) {
        ssize_t const got = ::recv(fd, buffer, size, flags);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return failed("recv");
        }
    }
}

SysResult<std::size_t> iconv(
    iconv_t handle, char** input, std::size_t* input_left, char** output, std::size_t* output_left)
{
    // Failure is (size_t)-1. By then the pointers and counts have moved past whatever was
    // converted, so after E2BIG a caller can empty the output and call again.
    std::size_t const converted = ::iconv(handle, input, input_left, output, output_left);
    if (converted == static_cast<std::size_t>(-1)) {
        return failed("iconv");
    }
    return converted;
}

} // namespace tavrin::base::sys
