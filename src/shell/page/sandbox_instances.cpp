/*
 * Finds and deletes this process's WebKit sandbox instance folders. One pass lists the matching
 * directories under `.flatpak`, and a second pass removes each one. The error_code overloads mean
 * a missing `.flatpak` folder gives an empty listing instead of an exception.
 */
#include "shell/page/sandbox_instances.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tavrin::shell {

namespace {

// True only for `prefix` followed by one or more digits. With prefix "webkit-42-", "webkit-42-3"
// matches, while "webkit-42-", "webkit-42-3a" and "webkit-421-3" do not.
bool is_instance_of(std::string_view name, std::string_view prefix)
{
    if (!name.starts_with(prefix) || name.size() == prefix.size()) {
        return false;
    }
    std::string_view const counter = name.substr(prefix.size());
    return std::ranges::all_of(counter, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

} // namespace

int remove_sandbox_instances(std::filesystem::path const& runtime_folder, pid_t pid)
{
    // The trailing dash keeps pid 42 from claiming the folders of pid 421.
    std::string const prefix = "webkit-" + std::to_string(pid) + "-";
    std::error_code error;
    std::vector<std::filesystem::path> ours;
    for (auto const& entry : std::filesystem::directory_iterator(runtime_folder / ".flatpak", error)) {
        // Symlinks are skipped, so remove_all is never run on a link.
        if (entry.is_directory(error) && !entry.is_symlink(error)
            && is_instance_of(entry.path().filename().string(), prefix)) {
            ours.push_back(entry.path());
        }
    }
    int removed = 0;
    // Folders are collected first and removed afterwards, so the directory is not changed while it
    // is being iterated.
    for (auto const& folder : ours) {
        if (std::filesystem::remove_all(folder, error) > 0 && !error) {
            ++removed;
        }
    }
    return removed;
}

} // namespace tavrin::shell
