#pragma once
// The kind of package the running copy of the program was installed from.
// Our per-user setup program (kind "run", after the file it comes as) puts
// a file "package-kind" holding that word beside the executable it
// installs; a build tree has none. A release manifest may offer a package
// per kind ("linux-x86_64-<kind>"), so an installation keeps updating from
// the kind it came from.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::updates {

inline constexpr std::string_view k_package_kind_file_name = "package-kind";

// The kind named by the file beside `executable`: one word of 1 to 16
// lower-case letters and digits, a line end after it allowed. Nothing when
// the file is missing or holds anything else.
[[nodiscard]] std::optional<std::string> installed_package_kind(std::filesystem::path const& executable);

// The same for the running executable (/proc/self/exe, links resolved).
[[nodiscard]] std::optional<std::string> running_package_kind();

} // namespace tavrin::updates
