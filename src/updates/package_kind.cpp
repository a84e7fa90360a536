/*
 * Reads the package-kind file beside an executable and accepts it only as one short word of
 * lower-case letters and digits; running_package_kind finds the running executable through
 * /proc/self/exe and reads its file the same way.
 */
#include "updates/package_kind.h"

#include <algorithm>
#include <fstream>

namespace tavrin::updates {

namespace {

constexpr std::size_t k_longest_kind = 16;
// More than a kind and its line end: the file is not ours.
constexpr std::streamsize k_read_limit = k_longest_kind + 2;

bool is_kind_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

std::optional<std::string> installed_package_kind(std::filesystem::path const& executable)
{
    std::ifstream file { executable.parent_path() / k_package_kind_file_name, std::ios::binary };
    if (!file) {
        return std::nullopt;
    }
    // The buffer holds one byte more than the limit, so a file longer than the limit is read as
    // too long rather than cut to a length that would pass.
    std::string text(static_cast<std::size_t>(k_read_limit) + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    // Only a single trailing '\n' is dropped, so a "\r\n" ending leaves '\r' behind, and the
    // character check then refuses it.
    if (text.ends_with('\n')) {
        text.pop_back();
    }
    if (text.empty() || text.size() > k_longest_kind || !std::ranges::all_of(text, is_kind_character)) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> running_package_kind()
{
    std::error_code error;
    auto const executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return installed_package_kind(executable);
}

} // namespace tavrin::updates
