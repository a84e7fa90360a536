#pragma once
// Turns a Date header text into a time stamp. Lenient the way mail needs:
// fields separated by blanks and colons, day of week optional, month names
// short or long in any case, the zone offset applied.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin::mail {

// Seconds since 1970-01-01 00:00:00 UTC. Three outcomes:
//   a time stamp        a date was read (a date without a time is midnight UTC);
//   0                   no date was found at all (empty text, words only);
//   nothing             a field could not be read (day above 31, unknown
//                       month, malformed year, time or zone offset).
[[nodiscard]] std::optional<std::int64_t> parse_date(std::string_view text);

} // namespace tavrin::mail
