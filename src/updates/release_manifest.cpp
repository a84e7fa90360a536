/*
 * Parses the body as JSON, reads the version (falling back to name), notes and pub_date, then
 * takes the package entry from the top level or from platforms. A key-specific entry is preferred
 * over the general one. Each helper answers InvalidManifest at the first wrong shape, and TRY
 * passes on the package choice's failure.
 */
#include "updates/release_manifest.h"

#include "base/json_value.h"
#include "base/try.h"
#include "updates/rfc3339.h"
#include "updates/update_url.h"

namespace tavrin::updates {

namespace {

using base::JsonKind;
using base::JsonValue;

struct PackageEntry {
    std::string url;
    std::string signature;
};

// A member that may be absent (or null); nothing inside when it is, an
// invalid manifest when it is there but not a string. A repeated key takes
// its last value.
std::expected<std::optional<std::string>, InvalidManifest> optional_text(JsonValue const& object, char const* key)
{
    JsonValue const* const found = object.find_last(key);
    // JSON null counts as absent, so "notes": null reads the same as no notes member.
    if (found == nullptr || found->kind() == JsonKind::Null) {
        return std::optional<std::string> {};
    }
    if (found->kind() != JsonKind::String) {
        return std::unexpected(InvalidManifest {});
    }
    return std::optional<std::string> { std::string { found->text() } };
}

std::expected<PackageEntry, InvalidManifest> package_entry(JsonValue const& object)
{
    if (object.kind() != JsonKind::Object) {
        return std::unexpected(InvalidManifest {});
    }
    auto const url = optional_text(object, "url");
    auto const signature = optional_text(object, "signature");
    // optional_text lets a member be absent, but here both url and signature must be present
    // strings.
    if (!url || !*url || !signature || !*signature) {
        return std::unexpected(InvalidManifest {});
    }
    // The URL must parse, yet the entry keeps the text exactly as written.
    if (!parse_update_url(**url)) {
        return std::unexpected(InvalidManifest {});
    }
    return PackageEntry { **url, **signature };
}

std::expected<PackageEntry, InvalidManifest> chosen_package(
    JsonValue const& manifest, std::optional<std::string_view> package_kind)
{
    JsonValue const* const platforms = manifest.find_last("platforms");
    if (platforms == nullptr || platforms->kind() == JsonKind::Null) {
        // Without platforms, or with platforms null, url and signature are read from the top-level
        // object.
        return package_entry(manifest);
    }
    if (platforms->kind() != JsonKind::Object) {
        return std::unexpected(InvalidManifest {});
    }
    // Every entry must have its form, not only the one we take: the last
    // value of each key, the one a lookup finds.
    for (auto const& entry : platforms->members()) {
        // Only the member that find_last returns is checked. In {"x": 5, "x": {url, signature}},
        // the earlier "x" is skipped and the manifest still passes.
        if (platforms->find_last(entry.key) == &entry.value && !package_entry(entry.value)) {
            return std::unexpected(InvalidManifest {});
        }
    }
    if (package_kind) {
        // With kind "run", this looks up "linux-x86_64-run".
        JsonValue const* const specific
            = platforms->find_last(std::string { k_platform_key } + "-" + std::string { *package_kind });
        // A specific entry that is present but malformed has already failed in the loop above, so
        // a missing one is the only case that falls back to the general entry.
        if (specific != nullptr) {
            return package_entry(*specific);
        }
    }
    JsonValue const* const general = platforms->find_last(k_platform_key);
    if (general == nullptr) {
        return std::unexpected(InvalidManifest {});
    }
    return package_entry(*general);
}

} // namespace

std::expected<ReleaseManifest, InvalidManifest> read_release_manifest(
    std::string_view body, std::optional<std::string_view> package_kind)
{
    auto const manifest = base::parse_json(body);
    if (!manifest || manifest->kind() != JsonKind::Object) {
        return std::unexpected(InvalidManifest {});
    }

    // `name` stands in for `version` only when `version` is absent.
    auto version_text = optional_text(*manifest, "version");
    // The fallback applies only when version is missing altogether: "version": null is found by
    // find_last, so it is not replaced by name and fails below.
    if (version_text && !*version_text && manifest->find_last("version") == nullptr) {
        version_text = optional_text(*manifest, "name");
    }
    if (!version_text || !*version_text) {
        return std::unexpected(InvalidManifest {});
    }
    auto version = base::parse_semantic_version(**version_text);
    auto notes = optional_text(*manifest, "notes");
    auto const published = optional_text(*manifest, "pub_date");
    // pub_date is optional, but when present it must be an RFC 3339 date-time; notes of any type
    // other than string fail here.
    if (!version || !notes || !published || (*published && !is_rfc3339_date_time(**published))) {
        return std::unexpected(InvalidManifest {});
    }

    auto package = TRY(chosen_package(*manifest, package_kind));
    return ReleaseManifest { std::move(*version), std::move(*notes), std::move(package.url),
        std::move(package.signature) };
}

} // namespace tavrin::updates
