#pragma once
// The check an update package must pass before anything is written or
// installed: its minisign signature under the built-in public key, and the
// version the signature says it was signed for against the release's. The
// download runs it on the package it received; installation runs it again
// on the staged file, which may have changed on disk since.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace tavrin::updates {

// Why a package was refused, in the order the check fails.
enum class PackageFault {
    InvalidKey, // the public key is not Base64 of a UTF-8 minisign public-key file
    InvalidSignature, // the signature is not Base64 of a UTF-8 minisign signature file
    SignatureMismatch, // another key, or the bytes or the trusted comment changed
    VersionMismatch, // the trusted comment names no version or another one
};

// Whether a public key is built in: the text is not empty once white space
// (in the Unicode sense) around it is removed.
[[nodiscard]] bool public_key_configured(std::string_view public_key);

// Checks `package` against the Base64 texts of the public-key file and the
// signature file (white space around either is ignored). The signed version
// and `version` match when they are byte for byte equal once leading "v"
// characters are removed from both.
[[nodiscard]] std::expected<void, PackageFault> check_package(std::span<std::uint8_t const> package,
    std::string_view signature, std::string_view public_key, std::string_view version);

} // namespace tavrin::updates
