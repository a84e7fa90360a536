/*
 * Builds the check for an update package from Base64 texts and feeds it the package in pieces.
 * start reads the key before the signature, so a bad key reports InvalidKey even when the
 * signature is bad too. The constructor sets up a prehash for a pre-hashed signature; otherwise
 * pieces are copied into m_held, up to m_size_limit, with expect able to reserve that room once.
 * m_past_limit and m_out_of_memory stay set once set, and either makes finish report
 * SignatureMismatch. check_package runs the same path over one whole span.
 */
#include "updates/package_check.h"

#include "base/text_util.h"
#include "base/utf8.h"

#include <algorithm>
#include <new>

namespace tavrin::updates {

namespace {

// The text a Base64 field of the configuration or the manifest stands for.
std::optional<std::string> decoded_text(std::string_view base64)
{
    // Surrounding white space is trimmed first, because decode_base64 refuses any.
    auto const bytes = decode_base64(base::trim_white_space(base64));
    if (!bytes) {
        return std::nullopt;
    }
    std::string text(bytes->begin(), bytes->end());
    // The decoded file must be valid UTF-8, or the field counts as unreadable.
    if (!base::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return text;
}

std::string_view without_leading_v(std::string_view version)
{
    // "vv1.2" becomes "1.2", and both "vvv" and "" become empty, so they compare equal.
    auto const first = version.find_first_not_of('v');
    return first == std::string_view::npos ? std::string_view {} : version.substr(first);
}

} // namespace

bool public_key_configured(std::string_view public_key)
{
    return !base::trim_white_space(public_key).empty();
}

std::expected<StreamedPackageCheck, PackageFault> StreamedPackageCheck::start(
    std::string_view signature, std::string_view public_key, std::string_view version, std::uint64_t size_limit)
{
    auto const key_file = decoded_text(public_key);
    auto key = key_file ? read_public_key_file(*key_file) : std::nullopt;
    if (!key) {
        return std::unexpected(PackageFault::InvalidKey);
    }
    auto const signature_file = decoded_text(signature);
    auto parsed = signature_file ? read_signature_file(*signature_file) : std::nullopt;
    if (!parsed) {
        return std::unexpected(PackageFault::InvalidSignature);
    }
    return StreamedPackageCheck { *key, std::move(*parsed), std::string { version }, size_limit };
}

StreamedPackageCheck::StreamedPackageCheck(
    MinisignPublicKey key, MinisignSignature signature, std::string version, std::uint64_t size_limit)
    : m_key(key)
    , m_signature(std::move(signature))
    , m_version(std::move(version))
    , m_size_limit(size_limit)
{
    if (m_signature.algorithm == SignatureAlgorithm::Prehashed) {
        m_prehash.emplace();
    }
}

bool StreamedPackageCheck::expect(std::uint64_t size)
{
    // A prehash needs no room, and once either flag is set nothing more is reserved. Only a lack
    // of memory answers false.
    if (m_prehash || m_past_limit || m_out_of_memory) {
        return !m_out_of_memory;
    }
    // A package past the limit fails anyway; it gets no more room than that.
    auto const room = std::min(size, m_size_limit);
    try {
        m_held.reserve(static_cast<std::size_t>(room));
    } catch (std::bad_alloc const&) {
        drop_held(m_out_of_memory);
    }
    return !m_out_of_memory;
}

bool StreamedPackageCheck::add(std::span<std::uint8_t const> piece)
{
    if (m_prehash) {
        m_prehash->add(piece);
        return true;
    }
    if (m_past_limit || m_out_of_memory) {
        return !m_out_of_memory;
    }
    // m_held never grows past the limit, so the subtraction cannot wrap. With a limit of 100, 90
    // held and a piece of 20, the piece does not fit. Going past the limit answers true because it
    // is not a memory failure; finish refuses the package instead.
    if (piece.size() > m_size_limit - m_held.size()) {
        drop_held(m_past_limit);
        return true;
    }
    try {
        m_held.insert(m_held.end(), piece.begin(), piece.end());
    } catch (std::bad_alloc const&) {
        drop_held(m_out_of_memory);
    }
    return !m_out_of_memory;
}

// Marks why the check can hold no package, and gives back what it held.
void StreamedPackageCheck::drop_held(bool& reason)
{
    reason = true;
    // Swapping with an empty vector gives back the capacity too, which clear would keep.
    std::vector<std::uint8_t> {}.swap(m_held);
}

std::expected<void, PackageFault> StreamedPackageCheck::finish()
{
    // For a legacy signature either flag refuses the package without verifying, and it reports the
    // same fault as changed bytes.
    bool const holds = m_prehash ? verify_minisign_prehashed(m_prehash->finish(), m_signature, m_key)
                                 : !m_past_limit && !m_out_of_memory && verify_minisign(m_held, m_signature, m_key);
    if (!holds) {
        return std::unexpected(PackageFault::SignatureMismatch);
    }
    auto const signed_for = signed_version(m_signature.trusted_comment);
    // The version is compared only after the signature and comment hold.
    if (!signed_for || without_leading_v(*signed_for) != without_leading_v(m_version)) {
        return std::unexpected(PackageFault::VersionMismatch);
    }
    return {};
}

std::expected<void, PackageFault> check_package(std::span<std::uint8_t const> package, std::string_view signature,
    std::string_view public_key, std::string_view version)
{
    // The limit equals the package's size, so the whole span fits exactly.
    auto check = StreamedPackageCheck::start(signature, public_key, version, package.size());
    if (!check) {
        return std::unexpected(check.error());
    }
    // A package memory has no room for fails in finish.
    static_cast<void>(check->add(package));
    return check->finish();
}

} // namespace tavrin::updates
