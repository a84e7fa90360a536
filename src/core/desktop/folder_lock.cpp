#include "core/desktop/folder_lock.h"

#include "base/sys.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace tavrin::core {

namespace {

std::string unusable_text(std::filesystem::path const& file, base::FailureCause const& cause)
{
    return "Cannot lock the data folder with " + file.string() + ": " + cause.detail;
}

} // namespace

std::expected<FolderLock, FolderLockError> FolderLock::take(std::filesystem::path const& folder)
{
    auto const file = folder / k_folder_lock_file;
    // NOTE: an flock lock belongs to this open file, not to the process, so a
    // second take in the same process is refused as well. The file itself
    // holds nothing; O_NOFOLLOW keeps a planted link from redirecting it.
    auto opened = base::sys::open(file, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (!opened) {
        return std::unexpected(FolderLockError { FolderLockFailure::Unusable, unusable_text(file, opened.error()) });
    }
    auto const locked = base::sys::flock(opened->get(), LOCK_EX | LOCK_NB);
    if (!locked && locked.error().code == EWOULDBLOCK) {
        return std::unexpected(FolderLockError {
            FolderLockFailure::Held, "TAVRIN Mail is already running with this data folder: " + folder.string() });
    }
    if (!locked) {
        return std::unexpected(FolderLockError { FolderLockFailure::Unusable, unusable_text(file, locked.error()) });
    }
    return FolderLock { std::move(*opened) };
}

} // namespace tavrin::core
