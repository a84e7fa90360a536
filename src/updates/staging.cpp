#include "updates/staging.h"

#include "core/xdg_folders.h"
#include "provider/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tavrin::updates {

namespace {

constexpr mode_t k_private_folder = 0700;
constexpr mode_t k_private_file = 0600;

std::error_code last_error()
{
    return {errno, std::generic_category()};
}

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

std::expected<void, std::error_code> write_all(std::filesystem::path const& file, std::span<std::uint8_t const> bytes)
{
    provider::UniqueFd fd{::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, k_private_file)};
    if (fd.get() < 0)
        return std::unexpected(last_error());
    while (!bytes.empty()) {
        auto const written = ::write(fd.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    if (!fd.close())
        return std::unexpected(last_error());
    return {};
}

} // namespace

std::expected<std::filesystem::path, std::string> xdg_local_data_folder()
{
    auto base = core::base_folder(core::BaseFolder::Cache);
    if (!base)
        return std::unexpected(std::move(base.error().text));
    return *base / core::k_app_identifier;
}

std::expected<void, std::error_code> stage_worker(std::filesystem::path const& folder,
                                                  std::filesystem::path const& file,
                                                  std::span<std::uint8_t const> bytes)
{
    if (auto const made = create_private_folders(folder); !made)
        return made;
    return write_all(file, bytes);
}

} // namespace tavrin::updates
