#pragma once
// The release manifest the update server answers: a JSON object naming the
// newest release's version, notes and package. Other members are ignored.
//
//   version (or name)   string, a semantic version
//   notes               string, optional
//   pub_date            string, optional, RFC 3339
//   platforms           object, optional: per platform {url, signature}
//   url, signature      strings, required when platforms is absent
//
// A repeated key takes its last value; nesting deeper than the JSON reader's
// limit (base/json_value.h) is not a manifest.

#include "base/semantic_version.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::updates {

// The platform and processor this program is built for.
inline constexpr std::string_view k_platform_key = "linux-x86_64";

struct ReleaseManifest {
    base::SemanticVersion version;
    std::optional<std::string> notes;
    // An absolute URL, as the manifest wrote it: the approval rule of the
    // update server's addresses judges this text, not a parser's rewriting
    // of it (which drops an empty fragment, for one).
    std::string download_url;
    std::string signature; // Base64 of the package's minisign signature file
};

struct InvalidManifest { };

// Reads the manifest body. With `platforms`, the entry for
// "linux-x86_64-<kind>" is taken when the package kind of this installation
// is known, else the one for "linux-x86_64"; no entry is an invalid
// manifest, as is any member of the wrong type, an entry that is not
// {url, signature}, a URL that does not parse, or a publication time that is
// not RFC 3339.
[[nodiscard]] std::expected<ReleaseManifest, InvalidManifest> read_release_manifest(
    std::string_view body, std::optional<std::string_view> package_kind);

} // namespace tavrin::updates
