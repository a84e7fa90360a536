#pragma once
// RFC 3339 date-times, as release manifests write their publication time.

#include <string_view>

namespace tavrin::updates {

// Whether the text is an RFC 3339 date-time: "2024-02-29T23:59:60.5+01:00"
// and the like, "T" and "Z" in either case, each field in its range (the
// day within its month, leap years included; a leap second allowed).
[[nodiscard]] bool is_rfc3339_date_time(std::string_view text);

} // namespace tavrin::updates
