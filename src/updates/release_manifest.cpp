#include "updates/release_manifest.h"

#include "base/try.h"
#include "updates/rfc3339.h"
#include "updates/update_url.h"

#include <nlohmann/json.hpp>

namespace tavrin::updates {

namespace {

using Json = nlohmann::json;

struct PackageEntry {
    std::string url;
    std::string signature;
};

// A member that may be absent (or null); nothing inside when it is, an
// invalid manifest when it is there but not a string.
std::expected<std::optional<std::string>, InvalidManifest> optional_text(Json const& object, char const* key)
{
    auto const found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<std::string> {};
    if (!found->is_string())
        return std::unexpected(InvalidManifest {});
    return std::optional<std::string> { found->get<std::string>() };
}

std::expected<PackageEntry, InvalidManifest> package_entry(Json const& object)
{
    if (!object.is_object())
        return std::unexpected(InvalidManifest {});
    auto const url = optional_text(object, "url");
    auto const signature = optional_text(object, "signature");
    if (!url || !*url || !signature || !*signature)
        return std::unexpected(InvalidManifest {});
    auto const parsed = parse_update_url(**url);
    if (!parsed)
        return std::unexpected(InvalidManifest {});
    return PackageEntry { parsed->text(), **signature };
}

std::expected<PackageEntry, InvalidManifest> chosen_package(
    Json const& manifest, std::optional<std::string_view> package_kind)
{
    auto const platforms = manifest.find("platforms");
    if (platforms == manifest.end() || platforms->is_null())
        return package_entry(manifest);
    if (!platforms->is_object())
        return std::unexpected(InvalidManifest {});
    // Every entry must have its form, not only the one we take.
    for (auto const& entry : platforms->items()) {
        if (!package_entry(entry.value()))
            return std::unexpected(InvalidManifest {});
    }
    if (package_kind) {
        auto const specific = platforms->find(std::string { k_platform_key } + "-" + std::string { *package_kind });
        if (specific != platforms->end())
            return package_entry(*specific);
    }
    auto const general = platforms->find(std::string { k_platform_key });
    if (general == platforms->end())
        return std::unexpected(InvalidManifest {});
    return package_entry(*general);
}

} // namespace

std::expected<ReleaseManifest, InvalidManifest> read_release_manifest(
    std::string_view body, std::optional<std::string_view> package_kind)
{
    auto const manifest = Json::parse(body, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object())
        return std::unexpected(InvalidManifest {});

    // `name` stands in for `version` only when `version` is absent.
    auto version_text = optional_text(manifest, "version");
    if (version_text && !*version_text && !manifest.contains("version"))
        version_text = optional_text(manifest, "name");
    if (!version_text || !*version_text)
        return std::unexpected(InvalidManifest {});
    auto version = base::parse_semantic_version(**version_text);
    auto notes = optional_text(manifest, "notes");
    auto const published = optional_text(manifest, "pub_date");
    if (!version || !notes || !published || (*published && !is_rfc3339_date_time(**published)))
        return std::unexpected(InvalidManifest {});

    auto package = TRY(chosen_package(manifest, package_kind));
    return ReleaseManifest { std::move(*version), std::move(*notes), std::move(package.url),
        std::move(package.signature) };
}

} // namespace tavrin::updates
