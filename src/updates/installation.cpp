#include "updates/installation.h"

#include "updates/staging.h"
#include "updates/update_texts.h"

namespace tavrin::updates {

namespace {

std::string_view fault_text(PackageFault fault)
{
    switch (fault) {
    case PackageFault::InvalidKey:
        return k_invalid_signing_key;
    case PackageFault::InvalidSignature:
        return k_invalid_update_signature;
    case PackageFault::SignatureMismatch:
        return k_staged_signature_invalid;
    case PackageFault::VersionMismatch:
        return k_signed_version_mismatch;
    }
    return k_staged_signature_invalid;
}

} // namespace

std::expected<void, std::string_view> verify_staged_package(FoundRelease const& release,
    std::filesystem::path const& file, std::string_view public_key, std::function<void()> const& after_piece)
{
    auto check = StreamedPackageCheck::start(release.signature, public_key, release.version, release.size_limit);
    // The whole file is read before any verdict on the key or the
    // signature: one that cannot be read is the first failure.
    auto const staged = open_staged_package(file);
    if (!staged) {
        return std::unexpected(k_staged_update_missing);
    }
    // A legacy signature's check holds the file: its room is taken once.
    bool room = true;
    if (auto const size = file_size(staged->get()); check && size) {
        room = check->expect(*size);
    }
    auto const read = read_pieces(staged->get(), [&](std::span<std::uint8_t const> piece) {
        if (check && room) {
            room = check->add(piece);
        }
        if (after_piece) {
            after_piece();
        }
        return std::expected<void, std::error_code> {};
    });
    if (!read) {
        return std::unexpected(k_staged_update_missing);
    }
    // Memory without room for the package: it could not be read for its check.
    if (!room) {
        return std::unexpected(k_could_not_read_staged);
    }
    if (!public_key_configured(public_key)) {
        return std::unexpected(k_verification_not_configured);
    }
    if (!check) {
        return std::unexpected(fault_text(check.error()));
    }
    if (auto const checked = check->finish(); !checked) {
        return std::unexpected(fault_text(checked.error()));
    }
    return {};
}

std::expected<void, InstallFailure> install_worker(
    std::filesystem::path const& file, FoundRelease const& release, UpdaterComponent const& component)
{
    return component.install(release, file);
}

} // namespace tavrin::updates
