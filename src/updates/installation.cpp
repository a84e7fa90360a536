#include "updates/installation.h"

#include "updates/update_texts.h"

namespace tavrin::updates {

std::expected<void, std::string_view> verify_staged_package(
    FoundRelease const& release, std::span<std::uint8_t const> package, std::string_view public_key)
{
    if (!public_key_configured(public_key))
        return std::unexpected(k_verification_not_configured);
    auto const checked = check_package(package, release.signature, public_key, release.version);
    if (checked)
        return {};
    switch (checked.error()) {
    case PackageFault::InvalidKey:
        return std::unexpected(k_invalid_signing_key);
    case PackageFault::InvalidSignature:
        return std::unexpected(k_invalid_update_signature);
    case PackageFault::SignatureMismatch:
        return std::unexpected(k_staged_signature_invalid);
    case PackageFault::VersionMismatch:
        return std::unexpected(k_signed_version_mismatch);
    }
    return std::unexpected(k_staged_signature_invalid);
}

std::expected<void, InstallFailure> install_worker(
    std::span<std::uint8_t const> package, FoundRelease const& release, UpdaterComponent const& component)
{
    return component.install(release, package);
}

} // namespace tavrin::updates
