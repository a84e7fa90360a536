#pragma once
// Thin wrappers of the system calls the modules make, one per call: each
// answers its value or the cause of its failure, naming the call (source
// "system", kind the call's name, code errno, detail the system's text), so
// no module handles errno by hand. A call interrupted by a signal is made
// again inside wherever every caller would retry it.

#include "base/failure_cause.h"
#include "base/unique_fd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <iconv.h>
#include <poll.h>
#include <span>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace tavrin::base::sys {

template<typename T> using SysResult = std::expected<T, FailureCause>;

// The cause of the failed call `call` with the error code `code`.
[[nodiscard]] FailureCause system_failure(std::string_view call, int code);

// open(2); the descriptor is owned by the answer.
[[nodiscard]] SysResult<UniqueFd> open(std::filesystem::path const& path, int flags, mode_t mode = 0);

// openat(2), mkdirat(2) and unlinkat(2): the same, with a relative `name`
// looked up in the folder `folder` holds open, never through another path.
[[nodiscard]] SysResult<UniqueFd> openat(int folder, std::string const& name, int flags, mode_t mode = 0);
[[nodiscard]] SysResult<void> mkdirat(int folder, std::string const& name, mode_t mode);
[[nodiscard]] SysResult<void> unlinkat(int folder, std::string const& name);

// The names in the folder `folder` holds open, without "." and "..".
[[nodiscard]] SysResult<std::vector<std::string>> folder_entries(int folder);

// mkdir(2). A folder that exists already fails with EEXIST, which callers
// that only need the folder check for.
[[nodiscard]] SysResult<void> mkdir(std::filesystem::path const& path, mode_t mode);

// flock(2), made again after EINTR. A lock held elsewhere under LOCK_NB
// fails with EWOULDBLOCK.
[[nodiscard]] SysResult<void> flock(int fd, int operation);

// Fills `bytes` from the system's random source (getrandom(2)), through
// short reads and EINTR.
[[nodiscard]] SysResult<void> fill_random(std::span<unsigned char> bytes);

// fstat(2) and lstat(2): what the file (the link itself, for lstat) is.
[[nodiscard]] SysResult<struct stat> fstat(int fd);
[[nodiscard]] SysResult<struct stat> lstat(std::filesystem::path const& path);

// fchmod(2) and chmod(2).
[[nodiscard]] SysResult<void> fchmod(int fd, mode_t mode);
[[nodiscard]] SysResult<void> chmod(std::filesystem::path const& path, mode_t mode);

// stat(2): what the path (followed through links) is.
[[nodiscard]] SysResult<struct stat> stat(std::filesystem::path const& path);

// read(2), made again after EINTR: the bytes read, 0 at the end.
[[nodiscard]] SysResult<std::size_t> read(int fd, void* buffer, std::size_t size);

// write(2) until every byte is written, through short writes and EINTR.
[[nodiscard]] SysResult<void> write_all(int fd, std::span<std::uint8_t const> bytes);

// mkostemps(3): makes and opens a new file (mode 0600) named by `name`, whose
// "XXXXXX" before the last `suffix_length` characters it fills in.
[[nodiscard]] SysResult<UniqueFd> make_temporary(std::string& name, std::size_t suffix_length, int flags);

// close(2) of an owned descriptor, now: a file being written reports here
// that it could not be completed. The owner holds nothing afterwards.
[[nodiscard]] SysResult<void> close(UniqueFd& fd);

// rename(2).
[[nodiscard]] SysResult<void> rename(std::filesystem::path const& from, std::filesystem::path const& to);

// mmap(2) of `size` bytes of the file, read-only and shared.
[[nodiscard]] SysResult<void*> map_read_only(int fd, std::size_t size);

// socket(2); the descriptor is owned by the answer.
[[nodiscard]] SysResult<UniqueFd> socket(int domain, int type, int protocol);

// connect(2). A non-blocking socket still connecting fails with EINPROGRESS.
[[nodiscard]] SysResult<void> connect(int fd, sockaddr const* address, socklen_t length);

// poll(2): how many descriptors are ready, 0 when the wait ran out. EINTR is
// the caller's: a wait against a deadline works out what is left first.
[[nodiscard]] SysResult<int> poll(pollfd* descriptors, nfds_t count, int wait_ms);

// The socket's pending error (SO_ERROR), 0 when there is none.
[[nodiscard]] SysResult<int> socket_error(int fd);

// The descriptor's status flags (fcntl F_GETFL), and setting them (F_SETFL).
[[nodiscard]] SysResult<int> fcntl_flags(int fd);
[[nodiscard]] SysResult<void> set_fcntl_flags(int fd, int flags);

// The same limit on every receive and send of the socket (SO_RCVTIMEO and
// SO_SNDTIMEO, through setsockopt(2)).
[[nodiscard]] SysResult<void> set_socket_timeouts(int fd, std::chrono::seconds limit);

// send(2) and recv(2), made again after EINTR: the bytes sent or received
// (0 from recv: the peer closed).
[[nodiscard]] SysResult<std::size_t> send(int fd, void const* data, std::size_t size, int flags);
[[nodiscard]] SysResult<std::size_t> recv(int fd, void* buffer, std::size_t size, int flags);

// iconv(3): the count of characters converted irreversibly, or the cause:
// E2BIG when the output is full, EINVAL when the input ends inside a
// sequence, EILSEQ at an invalid sequence (the input points at it).
[[nodiscard]] SysResult<std::size_t> iconv(
    iconv_t handle, char** input, std::size_t* input_left, char** output, std::size_t* output_left);

} // namespace tavrin::base::sys
