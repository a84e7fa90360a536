#pragma once
// One process at a time per data folder. Two processes on one folder would
// race on the database key (each making its own on a first start, so one
// loses its database) and on the database itself. Every process that opens
// the store takes this lock first and holds it for as long as the store is
// open; the system lets it go when the process ends, however it ends.

#include "base/unique_fd.h"

#include <expected>
#include <filesystem>
#include <string>

namespace tavrin::core {

// The lock file inside the data folder; it stays there between runs.
inline constexpr std::string_view k_folder_lock_file = "instance.lock";

enum class FolderLockFailure {
    Held, // another process holds the folder
    Unusable, // the lock file cannot be made or locked
};

struct FolderLockError {
    FolderLockFailure kind;
    std::string text;
};

class FolderLock {
public:
    // Holds nothing.
    FolderLock() = default;

    // Locks `folder` (which must exist) without waiting: a folder held by
    // another process fails at once with Held.
    [[nodiscard]] static std::expected<FolderLock, FolderLockError> take(std::filesystem::path const& folder);

    [[nodiscard]] bool held() const
    {
        return m_file.valid();
    }

private:
    explicit FolderLock(base::UniqueFd file)
        : m_file(std::move(file))
    {
    }

    // The lock lives on this open file: closing it lets the folder go.
    base::UniqueFd m_file;
};

} // namespace tavrin::core
