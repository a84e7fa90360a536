#pragma once
// Thin wrappers of the system calls the modules make, one per call: each
// answers its value or the cause of its failure, naming the call (source
// "system", kind the call's name, code errno, detail the system's text), so
// no module handles errno by hand. A call interrupted by a signal is made
// again inside wherever every caller would retry it.

#include "base/failure_cause.h"
#include "base/unique_fd.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <iconv.h>
#include <span>
#include <sys/types.h>

namespace tavrin::base::sys {

template<typename T> using SysResult = std::expected<T, FailureCause>;

// The cause of the failed call `call` with the error code `code`.
[[nodiscard]] FailureCause system_failure(std::string_view call, int code);

// open(2); the descriptor is owned by the answer.
[[nodiscard]] SysResult<UniqueFd> open(std::filesystem::path const& path, int flags, mode_t mode = 0);

// mkdir(2). A folder that exists already fails with EEXIST, which callers
// that only need the folder check for.
[[nodiscard]] SysResult<void> mkdir(std::filesystem::path const& path, mode_t mode);

// flock(2), made again after EINTR. A lock held elsewhere under LOCK_NB
// fails with EWOULDBLOCK.
[[nodiscard]] SysResult<void> flock(int fd, int operation);

// Fills `bytes` from the system's random source (getrandom(2)), through
// short reads and EINTR.
[[nodiscard]] SysResult<void> fill_random(std::span<unsigned char> bytes);

// iconv(3): the count of characters converted irreversibly, or the cause:
// E2BIG when the output is full, EINVAL when the input ends inside a
// sequence, EILSEQ at an invalid sequence (the input points at it).
[[nodiscard]] SysResult<std::size_t> iconv(
    iconv_t handle, char** input, std::size_t* input_left, char** output, std::size_t* output_left);

} // namespace tavrin::base::sys
