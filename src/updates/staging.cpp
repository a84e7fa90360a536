#include "updates/staging.h"

#include "base/app_folders.h"
#include "base/try.h"
#include "base/unique_fd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::updates {

namespace {

constexpr mode_t k_private_folder = 0700;
constexpr mode_t k_private_file = 0600;
constexpr mode_t k_private_program = 0700;

std::error_code last_error()
{
    return { errno, std::generic_category() };
}

std::expected<void, std::error_code> write_bytes(int fd, std::span<std::uint8_t const> bytes)
{
    while (!bytes.empty()) {
        auto const written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<void, std::error_code> write_all(std::filesystem::path const& file, std::span<std::uint8_t const> bytes)
{
    base::UniqueFd fd { ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, k_private_file) };
    if (fd.get() < 0)
        return std::unexpected(last_error());
    TRY(write_bytes(fd.get(), bytes));
    if (!fd.close())
        return std::unexpected(last_error());
    return {};
}

} // namespace

// Like create_directories, but every folder it makes is private from the
// start (mkdir's mode, never a chmod afterwards).
std::expected<void, std::error_code> create_private_folders(std::filesystem::path const& folder)
{
    std::filesystem::path prefix;
    for (auto const& part : folder) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), k_private_folder) == 0)
            continue;
        if (errno != EEXIST)
            return std::unexpected(last_error());
        // Something is there: only a folder (or a link to one) will do.
        struct stat status {};
        if (::stat(prefix.c_str(), &status) != 0)
            return std::unexpected(last_error());
        if (!S_ISDIR(status.st_mode))
            return std::unexpected(std::make_error_code(std::errc::not_a_directory));
    }
    return {};
}

std::expected<std::filesystem::path, std::string> xdg_local_data_folder()
{
    auto folder = base::app_folder(base::BaseFolder::Cache);
    if (!folder)
        return std::unexpected(std::move(folder.error().text));
    return std::move(*folder);
}

std::expected<void, std::error_code> stage_worker(
    std::filesystem::path const& folder, std::filesystem::path const& file, std::span<std::uint8_t const> bytes)
{
    TRY(create_private_folders(folder));
    return write_all(file, bytes);
}

std::expected<std::vector<std::uint8_t>, std::error_code> read_staged_package(std::filesystem::path const& file)
{
    base::UniqueFd fd { ::open(file.c_str(), O_RDONLY | O_CLOEXEC) };
    if (!fd.valid())
        return std::unexpected(last_error());
    std::vector<std::uint8_t> bytes;
    struct stat status {};
    if (::fstat(fd.get(), &status) == 0 && status.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    constexpr std::size_t k_chunk = 1 << 20;
    for (;;) {
        auto const at = bytes.size();
        bytes.resize(at + k_chunk);
        auto const got = ::read(fd.get(), bytes.data() + at, k_chunk);
        if (got < 0) {
            bytes.resize(at);
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        bytes.resize(at + static_cast<std::size_t>(got));
        if (got == 0)
            return bytes;
    }
}

std::expected<std::filesystem::path, std::error_code> write_private_program(std::filesystem::path const& folder,
    std::string_view name_prefix, std::string_view name_suffix, std::span<std::uint8_t const> bytes)
{
    std::string name = (folder / name_prefix).string();
    name += "XXXXXX";
    name += name_suffix;
    base::UniqueFd fd { ::mkostemps(name.data(), static_cast<int>(name_suffix.size()), O_CLOEXEC) };
    if (!fd.valid())
        return std::unexpected(last_error());
    auto written = write_bytes(fd.get(), bytes);
    if (written && ::fchmod(fd.get(), k_private_program) != 0)
        written = std::unexpected(last_error());
    if (written && !fd.close())
        written = std::unexpected(last_error());
    if (!written) {
        ::unlink(name.c_str());
        return std::unexpected(written.error());
    }
    return std::filesystem::path { name };
}

} // namespace tavrin::updates
