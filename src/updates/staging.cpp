#include "updates/staging.h"

#include "base/app_folders.h"
#include "base/sys.h"
#include "base/try.h"
#include "base/unique_fd.h"

#include <array>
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
constexpr mode_t k_private_file = 0600;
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
void remove_unfinished_downloads(int folder)
{
    auto const names = base::sys::folder_entries(folder);
    if (!names) {
        return;
    }
    for (auto const& name : *names) {
        if (name.starts_with(k_incoming_prefix)) {
            static_cast<void>(base::sys::unlinkat(folder, name));
        }
    }
}

// Makes every missing folder of `path` (0700 each, from the start); those
// there already are taken as they are, links among them.
std::expected<void, std::error_code> create_folders(std::filesystem::path const& path)
{
    std::filesystem::path prefix;
    for (auto const& part : path) {
        prefix /= part;
        auto const made = base::sys::mkdir(prefix, k_private_folder);
        if (!made && made.error().code != EEXIST) {
            return code_of(made.error());
        }
    }
    return {};
}

// The folder `name` in `parent`, made 0700 when missing, opened without
// following a link. A link, anything but a folder, or another user's folder
// is refused before anything in it is touched.
std::expected<base::UniqueFd, std::error_code> open_own_folder(int parent, std::string const& name)
{
    if (auto const made = base::sys::mkdirat(parent, name, k_private_folder); !made && made.error().code != EEXIST) {
        return code_of(made.error());
    }
    auto folder = base::sys::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (!folder) {
        return code_of(folder.error());
    }
    auto const status = base::sys::fstat(folder->get());
    if (!status) {
        return code_of(status.error());
    }
    // NOTE: another user's folder would let them read or replace packages
    // before they are started.
    if (status->st_uid != ::geteuid()) {
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    }
    return std::move(*folder);
}

// A random part of a file name, as mkstemp makes one.
std::expected<std::string, std::error_code> random_name_part()
{
    constexpr std::string_view k_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t k_length = 6;
    std::array<unsigned char, k_length> bytes {};
    if (auto const filled = base::sys::fill_random(bytes); !filled) {
        return code_of(filled.error());
    }
    std::string part;
    for (auto const byte : bytes) {
        part += k_letters[byte % k_letters.size()];
    }
    return part;
}

} // namespace

std::expected<PrivateFile, std::error_code> create_private_file(
    StagingFolder const& folder, std::string_view name_prefix, std::string_view name_suffix)
{
    // As mkstemp: a few names are tried before giving up.
    constexpr int k_tries = 100;
    for (int attempt = 0; attempt < k_tries; ++attempt) {
        auto const part = random_name_part();
        if (!part) {
            return std::unexpected(part.error());
        }
        std::string name { name_prefix };
        name += *part;
        name += name_suffix;
        auto fd = base::sys::openat(
            folder.fd.get(), name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, k_private_file);
        if (fd) {
            return PrivateFile { folder.path / name, std::move(*fd) };
        }
        if (fd.error().code != EEXIST) {
            return code_of(fd.error());
        }
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::expected<StagingFolder, std::error_code> create_private_folders(std::filesystem::path const& folder)
{
    auto own = folder.lexically_normal();
    if (own.filename().empty()) {
        own = own.parent_path();
    }
    auto const app = own.parent_path();
    auto const above = app.parent_path();
    if (app.filename().empty() || own.filename().empty()) {
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    TRY(create_folders(above));
    auto const parent = base::sys::open(above, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!parent) {
        return code_of(parent.error());
    }
    auto app_folder = open_own_folder(parent->get(), app.filename().string());
    if (!app_folder) {
        return std::unexpected(app_folder.error());
    }
    auto staging = open_own_folder(app_folder->get(), own.filename().string());
    if (!staging) {
        return std::unexpected(staging.error());
    }
    auto const status = base::sys::fstat(staging->get());
    if (!status) {
        return code_of(status.error());
    }
    if ((status->st_mode & k_mode_bits) != k_private_folder) {
        if (auto const repaired = base::sys::fchmod(staging->get(), k_private_folder); !repaired) {
            return code_of(repaired.error());
        }
    }
    return StagingFolder { own, std::move(*staging) };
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
    auto const staging = create_private_folders(folder);
    if (!staging) {
        return std::unexpected(staging.error());
    }
    remove_unfinished_downloads(staging->fd.get());
    auto file = create_private_file(*staging, k_incoming_prefix, {});
    if (!file) {
        return std::unexpected(file.error());
    }
    return IncomingPackage { std::move(file->path), std::move(file->fd) };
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

std::expected<std::uint64_t, std::error_code> file_size(int fd)
{
    auto const status = base::sys::fstat(fd);
    if (!status) {
        return code_of(status.error());
    }
    return static_cast<std::uint64_t>(status->st_size);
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

std::expected<PrivateFile, std::error_code> write_private_program(StagingFolder const& folder,
    std::string_view name_prefix, std::string_view name_suffix, int source, PieceSink const& on_piece)
{
    auto made = create_private_file(folder, name_prefix, name_suffix);
    if (!made) {
        return std::unexpected(made.error());
    }
    auto written
        = read_pieces(source, [&](std::span<std::uint8_t const> piece) -> std::expected<void, std::error_code> {
              TRY(on_piece(piece));
              return write_bytes(made->fd.get(), piece);
          });
    if (written) {
        if (auto const private_mode = base::sys::fchmod(made->fd.get(), k_private_program); !private_mode) {
            written = code_of(private_mode.error());
        }
    }
    if (!written) {
        static_cast<void>(base::sys::unlinkat(folder.fd.get(), made->path.filename().string()));
        return std::unexpected(written.error());
    }
    return std::move(*made);
}

} // namespace tavrin::updates
