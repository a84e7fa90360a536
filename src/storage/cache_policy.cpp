/*
 * Turns cache modes to and from their names, checks a policy's ranges, and converts policies and
 * usage to and from the JSON the page exchanges. Decoding starts from a default CachePolicy and
 * fills it through three field bindings handed to decode_struct. read_mode accepts either of the
 * two forms a mode may take.
 */
#include "storage/cache_policy.h"

#include "base/json_decode.h"
#include "base/try.h"

#include <array>

namespace tavrin::storage {

namespace {

// A bare string names the mode. An object must have exactly one member whose key is the name and
// whose value is null, as in {"Smart":null}. Anything else is a type error.
std::expected<CacheMode, std::string> read_mode(base::JsonValue const& value)
{
    constexpr std::string_view k_expected = "value of enum CacheMode";
    if (value.kind() == base::JsonKind::String) {
        return cache_mode_from_name(value.text());
    }
    if (value.kind() == base::JsonKind::Object && value.members().size() == 1) {
        base::JsonMember const& member = value.members().front();
        if (!member.value.is_null()) {
            return std::unexpected(base::invalid_type_message(member.value, "unit variant"));
        }
        return cache_mode_from_name(member.key);
    }
    return std::unexpected(base::invalid_type_message(value, k_expected));
}

} // namespace

std::expected<CacheMode, std::string> cache_mode_from_name(std::string_view name)
{
    if (auto const mode = base::enum_from_name<CacheMode>(name)) {
        return *mode;
    }
    // The message quotes the unknown text and follows it with the accepted names as listed by
    // enum_names_listed.
    return std::unexpected("unknown variant `" + std::string(name) + "`, expected one of "
        + base::enum_names_listed<CacheMode>("`", "`, `", "`"));
}

CacheMode cache_mode_from_stored(std::string_view text)
{
    // Any text that is not an exact name becomes Smart instead of an error.
    return cache_mode_from_name(text).value_or(CacheMode::Smart);
}

bool cache_policy_in_range(CachePolicy const& policy)
{
    // Both bounds are inclusive: 30 to 90 days, and 1048576 to 107374182400 bytes.
    return policy.days >= k_min_cache_days && policy.days <= k_max_cache_days && policy.quota >= k_min_cache_quota
        && policy.quota <= k_max_cache_quota;
}

std::string cache_policy_to_json(CachePolicy const& policy)
{
    // For the default policy this gives {"mode":"Smart","days":60,"quota":262144000}.
    return "{\"mode\":\"" + std::string(base::enum_name(policy.mode)) + "\",\"days\":" + std::to_string(policy.days)
        + ",\"quota\":" + std::to_string(policy.quota) + "}";
}

std::string cache_usage_to_json(CacheUsage const& usage)
{
    return "{\"bytes\":" + std::to_string(usage.bytes) + ",\"protected_bytes\":" + std::to_string(usage.protected_bytes)
        + ",\"quota\":" + std::to_string(usage.quota) + ",\"over_quota\":" + (usage.over_quota ? "true" : "false")
        + "}";
}

std::expected<CachePolicy, std::string> cache_policy_from_json(base::JsonValue const& value)
{
    CachePolicy policy;
    std::array const fields {
        base::field_into("mode", policy.mode, read_mode),
        base::field_into("days", policy.days, base::read_u32),
        base::field_into("quota", policy.quota, base::read_u64),
    };
    TRY(base::decode_struct(value, "CachePolicy", fields));
    return policy;
}

} // namespace tavrin::storage
