#include "updates/package_check.h"

#include "base/text_util.h"
#include "base/utf8.h"
#include "updates/minisign.h"

#include <string>

namespace tavrin::updates {

namespace {

// The text a Base64 field of the configuration or the manifest stands for.
std::optional<std::string> decoded_text(std::string_view base64)
{
    auto const bytes = decode_base64(base::trim_white_space(base64));
    if (!bytes)
        return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (!base::is_valid_utf8(text))
        return std::nullopt;
    return text;
}

std::string_view without_leading_v(std::string_view version)
{
    auto const first = version.find_first_not_of('v');
    return first == std::string_view::npos ? std::string_view {} : version.substr(first);
}

} // namespace

bool public_key_configured(std::string_view public_key)
{
    return !base::trim_white_space(public_key).empty();
}

std::expected<void, PackageFault> check_package(std::span<std::uint8_t const> package, std::string_view signature,
    std::string_view public_key, std::string_view version)
{
    auto const key_file = decoded_text(public_key);
    auto const key = key_file ? read_public_key_file(*key_file) : std::nullopt;
    if (!key)
        return std::unexpected(PackageFault::InvalidKey);
    auto const signature_file = decoded_text(signature);
    auto const parsed = signature_file ? read_signature_file(*signature_file) : std::nullopt;
    if (!parsed)
        return std::unexpected(PackageFault::InvalidSignature);
    if (!verify_minisign(package, *parsed, *key))
        return std::unexpected(PackageFault::SignatureMismatch);
    auto const signed_for = signed_version(parsed->trusted_comment);
    if (!signed_for || without_leading_v(*signed_for) != without_leading_v(version))
        return std::unexpected(PackageFault::VersionMismatch);
    return {};
}

} // namespace tavrin::updates
