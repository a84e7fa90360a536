#include "updates/staging.h"

#include "base/app_folders.h"
#include "base/try.h"
#include "base/unique_fd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tavrin::updates {

namespace {

constexpr mode_t k_private_folder = 0700;
constexpr mode_t k_private_program = 0700;
// The name of a package on its way in: this prefix and a random part.
constexpr std::string_view k_incoming_prefix = "incoming-";
// A staged package is read and copied this much at a time.
constexpr std::size_t k_piece_size = std::size_t { 1 } << 20;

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
        if (entry->path().filename().string().starts_with(k_incoming_prefix))
            remove_file(entry->path());
    }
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

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : m_address(std::exchange(other.m_address, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept
{
    if (this != &other) {
        MappedBytes const earlier { std::move(*this) }; // unmapped on the way out
        m_address = std::exchange(other.m_address, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MappedBytes::~MappedBytes()
{
    if (m_address != nullptr)
        ::munmap(m_address, m_size);
}

std::expected<IncomingPackage, std::error_code> IncomingPackage::create(std::filesystem::path const& folder)
{
    TRY(create_private_folders(folder));
    remove_unfinished_downloads(folder);
    std::string name = (folder / k_incoming_prefix).string();
    name += "XXXXXX";
    // mkostemp makes the file 0600.
    base::UniqueFd fd { ::mkostemp(name.data(), O_CLOEXEC) };
    if (!fd.valid())
        return std::unexpected(last_error());
    return IncomingPackage { std::filesystem::path { std::move(name) }, std::move(fd) };
}

IncomingPackage::IncomingPackage(IncomingPackage&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
    , m_fd(std::move(other.m_fd))
{
}

IncomingPackage::~IncomingPackage()
{
    if (!m_path.empty())
        remove_file(m_path);
}

std::expected<void, std::error_code> IncomingPackage::append(std::span<std::uint8_t const> bytes)
{
    return write_bytes(m_fd.get(), bytes);
}

std::expected<MappedBytes, std::error_code> IncomingPackage::map() const
{
    return map_file(m_fd.get());
}

std::expected<void, std::error_code> stage_worker(IncomingPackage package, std::filesystem::path const& file)
{
    // NOTE: no fsync: nothing refers to the staging file after the program
    // ends (what is staged is known to this run only), so a file cut short
    // by a crash is never taken for a staged package.
    if (!package.m_fd.close())
        return std::unexpected(last_error());
    if (::rename(package.m_path.c_str(), file.c_str()) != 0)
        return std::unexpected(last_error());
    package.m_path.clear();
    return {};
}

std::expected<base::UniqueFd, std::error_code> open_staged_package(std::filesystem::path const& file)
{
    base::UniqueFd fd { ::open(file.c_str(), O_RDONLY | O_CLOEXEC) };
    if (!fd.valid())
        return std::unexpected(last_error());
    return fd;
}

std::expected<void, std::error_code> read_pieces(int fd, PieceSink const& on_piece)
{
    std::vector<std::uint8_t> buffer(k_piece_size);
    for (;;) {
        auto const got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        if (got == 0)
            return {};
        TRY(on_piece(std::span<std::uint8_t const> { buffer.data(), static_cast<std::size_t>(got) }));
    }
}

std::expected<MappedBytes, std::error_code> map_file(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::unexpected(last_error());
    if (status.st_size == 0)
        return MappedBytes {};
    auto const size = static_cast<std::size_t>(status.st_size);
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
        return std::unexpected(last_error());
    // Read once, front to back: the kernel may drop pages behind the read.
    ::madvise(address, size, MADV_SEQUENTIAL);
    return MappedBytes { address, size };
}

std::expected<std::filesystem::path, std::error_code> write_private_program(std::filesystem::path const& folder,
    std::string_view name_prefix, std::string_view name_suffix, int source,
    std::function<void(std::span<std::uint8_t const> piece)> const& on_piece)
{
    std::string name = (folder / name_prefix).string();
    name += "XXXXXX";
    name += name_suffix;
    base::UniqueFd fd { ::mkostemps(name.data(), static_cast<int>(name_suffix.size()), O_CLOEXEC) };
    if (!fd.valid())
        return std::unexpected(last_error());
    auto written = read_pieces(source, [&](std::span<std::uint8_t const> piece) {
        on_piece(piece);
        return write_bytes(fd.get(), piece);
    });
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
