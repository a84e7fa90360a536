#include "updates/staging.h"

#include "base/app_folders.h"
#include "base/sys.h"
#include "base/try.h"
#include "base/unique_fd.h"

#include <cerrno> // EEXIST
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tavrin::updates {

namespace {

constexpr mode_t k_private_folder = 0700;
// The permission bits of a mode, set-id and sticky bits among them.
constexpr mode_t k_mode_bits = 07777;
constexpr mode_t k_private_program = 0700;
// The name of a package on its way in: this prefix and a random part.
constexpr std::string_view k_incoming_prefix = "incoming-";
// A staged package is read and copied this much at a time.
constexpr std::size_t k_piece_size = std::size_t { 1 } << 20;

// The staging texts are chosen by the code of what failed.
std::unexpected<std::error_code> code_of(base::FailureCause const& cause)
{
    return std::unexpected(std::error_code { cause.code, std::generic_category() });
}

std::expected<void, std::error_code> write_bytes(int fd, std::span<std::uint8_t const> bytes)
{
    if (auto const written = base::sys::write_all(fd, bytes); !written) {
        return code_of(written.error());
    }
    return {};
}

void remove_file(std::filesystem::path const& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// What downloads cut off before they finished (the program ended) left in
// the staging folder. Only one download runs at a time (the update
// commands' busy flag), and none is running when the next one starts.
void remove_unfinished_downloads(std::filesystem::path const& folder)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry { folder, error }, end; !error && entry != end;
        entry.increment(error)) {
        if (entry->path().filename().string().starts_with(k_incoming_prefix)) {
            remove_file(entry->path());
        }
    }
}

} // namespace

// Like create_directories, but every folder it makes is private from the
// start (mkdir's mode, never a chmod afterwards). `folder` itself, when it
// was there already, must be the user's, and is set back to 0700 when its
// mode is another; the folders above it are left as they are.
std::expected<void, std::error_code> create_private_folders(std::filesystem::path const& folder)
{
    std::filesystem::path prefix;
    struct stat found {};
    bool made_last = false;
    for (auto const& part : folder) {
        prefix /= part;
        auto const made = base::sys::mkdir(prefix, k_private_folder);
        made_last = made.has_value();
        if (made) {
            continue;
        }
        if (made.error().code != EEXIST) {
            return code_of(made.error());
        }
        // Something is there: only a folder (or a link to one) will do.
        auto const status = base::sys::stat(prefix);
        if (!status) {
            return code_of(status.error());
        }
        if (!S_ISDIR(status->st_mode)) {
            return std::unexpected(std::make_error_code(std::errc::not_a_directory));
        }
        found = *status;
    }
    if (made_last) {
        return {};
    }
    // NOTE: another user's folder would let them read or replace packages
    // before they are started.
    if (found.st_uid != ::geteuid()) {
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    }
    if ((found.st_mode & k_mode_bits) != k_private_folder) {
        if (auto const repaired = base::sys::chmod(folder, k_private_folder); !repaired) {
            return code_of(repaired.error());
        }
    }
    return {};
}

std::expected<std::filesystem::path, std::string> xdg_local_data_folder()
{
    auto folder = base::app_folder(base::BaseFolder::Cache);
    if (!folder) {
        return std::unexpected(std::move(folder.error().text));
    }
    return std::move(*folder);
}

std::expected<IncomingPackage, std::error_code> IncomingPackage::create(std::filesystem::path const& folder)
{
    TRY(create_private_folders(folder));
    remove_unfinished_downloads(folder);
    std::string name = (folder / k_incoming_prefix).string();
    name += "XXXXXX";
    // The file is made 0600.
    auto fd = base::sys::make_temporary(name, 0, O_CLOEXEC);
    if (!fd) {
        return code_of(fd.error());
    }
    return IncomingPackage { std::filesystem::path { std::move(name) }, std::move(*fd) };
}

IncomingPackage::IncomingPackage(IncomingPackage&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
    , m_fd(std::move(other.m_fd))
{
}

IncomingPackage::~IncomingPackage()
{
    if (!m_path.empty()) {
        remove_file(m_path);
    }
}

std::expected<void, std::error_code> IncomingPackage::append(std::span<std::uint8_t const> bytes)
{
    return write_bytes(m_fd.get(), bytes);
}

std::expected<void, std::error_code> stage_worker(IncomingPackage package, std::filesystem::path const& file)
{
    // NOTE: no fsync: nothing refers to the staging file after the program
    // ends (what is staged is known to this run only), so a file cut short
    // by a crash is never taken for a staged package.
    if (auto const closed = base::sys::close(package.m_fd); !closed) {
        return code_of(closed.error());
    }
    if (auto const renamed = base::sys::rename(package.m_path, file); !renamed) {
        return code_of(renamed.error());
    }
    package.m_path.clear();
    return {};
}

std::expected<base::UniqueFd, std::error_code> open_staged_package(std::filesystem::path const& file)
{
    auto fd = base::sys::open(file, O_RDONLY | O_CLOEXEC);
    if (!fd) {
        return code_of(fd.error());
    }
    return std::move(*fd);
}

std::expected<void, std::error_code> read_pieces(int fd, PieceSink const& on_piece)
{
    std::vector<std::uint8_t> buffer(k_piece_size);
    for (;;) {
        auto const got = base::sys::read(fd, buffer.data(), buffer.size());
        if (!got) {
            return code_of(got.error());
        }
        if (*got == 0) {
            return {};
        }
        TRY(on_piece(std::span<std::uint8_t const> { buffer.data(), *got }));
    }
}

std::expected<std::filesystem::path, std::error_code> write_private_program(std::filesystem::path const& folder,
    std::string_view name_prefix, std::string_view name_suffix, int source,
    std::function<void(std::span<std::uint8_t const> piece)> const& on_piece)
{
    std::string name = (folder / name_prefix).string();
    name += "XXXXXX";
    name += name_suffix;
    auto made = base::sys::make_temporary(name, name_suffix.size(), O_CLOEXEC);
    if (!made) {
        return code_of(made.error());
    }
    base::UniqueFd fd = std::move(*made);
    auto written = read_pieces(source, [&](std::span<std::uint8_t const> piece) {
        on_piece(piece);
        return write_bytes(fd.get(), piece);
    });
    if (written) {
        if (auto const private_mode = base::sys::fchmod(fd.get(), k_private_program); !private_mode) {
            written = code_of(private_mode.error());
        }
    }
    if (written) {
        if (auto const closed = base::sys::close(fd); !closed) {
            written = code_of(closed.error());
        }
    }
    if (!written) {
        ::unlink(name.c_str());
        return std::unexpected(written.error());
    }
    return std::filesystem::path { name };
}

} // namespace tavrin::updates
