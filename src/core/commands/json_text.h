#pragma once
// Compact JSON output for command results that are not records.

#include <string>
#include <vector>

namespace tavrin::core {

// ["a","b",...] with the texts escaped; "[]" when empty.
[[nodiscard]] std::string json_string_array(std::vector<std::string> const& texts);

} // namespace tavrin::core
