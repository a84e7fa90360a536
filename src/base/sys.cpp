#include "base/sys.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>

namespace tavrin::base::sys {

namespace {

std::unexpected<FailureCause> failed(std::string_view call)
{
    return std::unexpected(system_failure(call, errno));
}

} // namespace

FailureCause system_failure(std::string_view call, int code)
{
    return FailureCause { "system", call, code, std::generic_category().message(code) };
}

SysResult<UniqueFd> open(std::filesystem::path const& path, int flags, mode_t mode)
{
    UniqueFd opened { ::open(path.c_str(), flags, mode) };
    if (!opened.valid())
        return failed("open");
    return opened;
}

SysResult<void> mkdir(std::filesystem::path const& path, mode_t mode)
{
    if (::mkdir(path.c_str(), mode) != 0)
        return failed("mkdir");
    return {};
}

SysResult<void> flock(int fd, int operation)
{
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR)
            return failed("flock");
    }
    return {};
}

SysResult<void> fill_random(std::span<unsigned char> bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto const got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failed("getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

SysResult<std::size_t> iconv(
    iconv_t handle, char** input, std::size_t* input_left, char** output, std::size_t* output_left)
{
    std::size_t const converted = ::iconv(handle, input, input_left, output, output_left);
    if (converted == static_cast<std::size_t>(-1))
        return failed("iconv");
    return converted;
}

} // namespace tavrin::base::sys
