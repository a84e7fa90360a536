#pragma once
// The security policy sent with every HTML page: the configured text with the
// page's script and style hashes added to their directives.

#include "shell/page/asset_map.h"

#include <span>
#include <string>
#include <string_view>

namespace tavrin::shell {

// Appends each hash to `script-src` or `style-src`; a directive that is
// missing is added at the end with the hash alone.
[[nodiscard]] std::string policy_with_hashes(std::string_view policy, std::span<PolicyHash const> hashes);

// "text/html" and the like, by the path's extension.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

} // namespace tavrin::shell
