#pragma once
// The body-cache policy of an account and the usage report, with their JSON
// forms at the page boundary. The store operations that read and act on them
// are in cache.h.

#include "base/enum_names.h"
#include "base/json_value.h"

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tavrin::storage {

enum class CacheMode : std::uint8_t {
    HeadersOnly = 0,
    Smart = 1,
    FullOffline = 2,
};

// The names the page and the store use for the modes.
constexpr std::array<base::EnumName<CacheMode>, 3> enum_names(base::EnumType<CacheMode>)
{
    return { {
        { CacheMode::HeadersOnly, "HeadersOnly" },
        { CacheMode::Smart, "Smart" },
        { CacheMode::FullOffline, "FullOffline" },
    } };
}
static_assert(base::enum_table_is_dense<CacheMode>());

struct CachePolicy {
    CacheMode mode = CacheMode::Smart;
    std::uint32_t days = 60;
    std::uint64_t quota = 262144000;

    bool operator==(CachePolicy const&) const = default;
};

struct CacheUsage {
    std::uint64_t bytes = 0;
    std::uint64_t protected_bytes = 0;
    std::uint64_t quota = 0;
    bool over_quota = false;

    bool operator==(CacheUsage const&) const = default;
};

inline constexpr CachePolicy k_default_cache_policy {};
inline constexpr std::uint32_t k_min_cache_days = 30;
inline constexpr std::uint32_t k_max_cache_days = 90;
inline constexpr std::uint64_t k_min_cache_quota = 1048576;
inline constexpr std::uint64_t k_max_cache_quota = 107374182400;

// Exact names only (case matters); used when reading the page's argument.
[[nodiscard]] std::expected<CacheMode, std::string> cache_mode_from_name(std::string_view name);

// How a stored mode text reads back: the two exact names other than Smart
// give their mode, every other text gives Smart.
[[nodiscard]] CacheMode cache_mode_from_stored(std::string_view text);

// Whether the policy may be saved: days and quota within their ranges.
[[nodiscard]] bool cache_policy_in_range(CachePolicy const& policy);

[[nodiscard]] std::string cache_policy_to_json(CachePolicy const& policy);
[[nodiscard]] std::string cache_usage_to_json(CacheUsage const& usage);

// Reads the page's policy argument: an object with mode, days and quota in
// any order (other keys skipped, a repeated field refused), or the array
// [mode, days, quota]. The mode is a name or an object whose single key is
// the name. Ranges are not checked here; saving checks them.
[[nodiscard]] std::expected<CachePolicy, std::string> cache_policy_from_json(base::JsonValue const& value);

} // namespace tavrin::storage
