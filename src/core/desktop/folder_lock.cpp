#include "core/desktop/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>

namespace tavrin::core {

namespace {

std::string unusable_text(std::filesystem::path const& file, int cause)
{
    return "Cannot lock the data folder with " + file.string() + ": "
        + std::error_code { cause, std::generic_category() }.message();
}

} // namespace

std::expected<FolderLock, FolderLockError> FolderLock::take(std::filesystem::path const& folder)
{
    auto const file = folder / k_folder_lock_file;
    // NOTE: an flock lock belongs to this open file, not to the process, so a
    // second take in the same process is refused as well. The file itself
    // holds nothing; O_NOFOLLOW keeps a planted link from redirecting it.
    base::UniqueFd opened { ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR) };
    if (!opened.valid())
        return std::unexpected(FolderLockError { FolderLockFailure::Unusable, unusable_text(file, errno) });
    while (::flock(opened.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return std::unexpected(FolderLockError {
                FolderLockFailure::Held, "TAVRIN Mail is already running with this data folder: " + folder.string() });
        return std::unexpected(FolderLockError { FolderLockFailure::Unusable, unusable_text(file, errno) });
    }
    return FolderLock { std::move(opened) };
}

} // namespace tavrin::core
