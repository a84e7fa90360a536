/*
 * Parses minisign public-key and signature texts into fixed-size structures and checks signatures
 * with libsodium's Ed25519 and BLAKE2b. Both readers split the text with lines_of, Base64-decode
 * the key lines, insist on exact decoded lengths and a two-byte algorithm tag, and then copy the
 * fields out with take. Every verification ends in signature_and_comment_hold. It checks the key
 * id, then the signature over the message (legacy) or over its BLAKE2b-512 hash (pre-hashed, built
 * by MinisignPrehash), then the global signature over the signature and the trusted comment.
 * signed_version later reads the version field out of that trusted comment.
 */
#include "updates/minisign.h"

#include <algorithm>
#include <cstring>
#include <sodium.h>

namespace tavrin::updates {

namespace {

constexpr std::string_view k_untrusted_label = "untrusted comment: ";
constexpr std::string_view k_trusted_label = "trusted comment: ";
constexpr std::string_view k_key_algorithm = "Ed";
constexpr std::string_view k_prehashed_algorithm = "ED";
constexpr std::string_view k_legacy_algorithm = "Ed";
constexpr std::string_view k_version_label = "version:";
constexpr std::size_t k_algorithm_size = 2;
constexpr std::size_t k_prehash_size = crypto_generichash_BYTES_MAX; // BLAKE2b-512

static_assert(sizeof(MinisignPublicKey::key) == crypto_sign_PUBLICKEYBYTES);
static_assert(sizeof(MinisignSignature::signature) == crypto_sign_BYTES);
static_assert(k_prehash_size == 64);

bool sodium_ready()
{
    // Safe to call from any thread, any number of times.
    return sodium_init() >= 0;
}

// The lines of a file: split at "\n", a "\r" before it dropped, and no
// empty line after a final line break.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    // Only a final line break yields no extra line: "a\r\nb\n" gives "a" and "b", while "a\n\nb"
    // keeps its empty middle line and gives "a", "", "b".
    while (!text.empty()) {
        auto const end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Copies exactly N bytes without checking, so `from` must hold at least N; the readers' length
// checks guarantee that before each call.
template<std::size_t N> void take(std::array<std::uint8_t, N>& into, std::span<std::uint8_t const> from)
{
    std::copy_n(from.begin(), N, into.begin());
}

bool starts_with_bytes(std::span<std::uint8_t const> bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

bool ed25519_holds(
    std::span<std::uint8_t const> signature, std::span<std::uint8_t const> message, std::span<std::uint8_t const> key)
{
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

} // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    if (!sodium_ready()) {
        return std::nullopt;
    }
    // Every 4 characters decode to at most 3 bytes, and the extra 3 cover a trailing partial
    // group: 8 characters get room for 9 bytes.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    char const* end = nullptr;
    // libsodium refuses bad padding and stray bits after the last byte; with
    // no characters to ignore it stops at the first character outside the
    // alphabet, which must then be the end of the text.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
            sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

std::optional<MinisignPublicKey> read_public_key_file(std::string_view text)
{
    auto const lines = lines_of(text);
    // Exactly two lines; a trailing line break still counts as two because lines_of adds no empty
    // last line.
    if (lines.size() != 2 || !lines[0].starts_with(k_untrusted_label)) {
        return std::nullopt;
    }
    auto const decoded = decode_base64(lines[1]);
    MinisignPublicKey key;
    // 2 tag bytes, 8 key-id bytes and 32 key bytes: the decoded line must be exactly 42 bytes.
    if (!decoded || decoded->size() != k_algorithm_size + key.key_id.size() + key.key.size()
        || !starts_with_bytes(*decoded, k_key_algorithm)) {
        return std::nullopt;
    }
    std::span<std::uint8_t const> rest { *decoded };
    rest = rest.subspan(k_algorithm_size);
    take(key.key_id, rest);
    take(key.key, rest.subspan(key.key_id.size()));
    return key;
}

std::optional<MinisignSignature> read_signature_file(std::string_view text)
{
    auto const lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with(k_untrusted_label) || !lines[2].starts_with(k_trusted_label)) {
        return std::nullopt;
    }
    MinisignSignature signature;
    auto const decoded = decode_base64(lines[1]);
    // 2 tag bytes, 8 key-id bytes and 64 signature bytes: exactly 74 bytes. The tag is checked
    // next.
    if (!decoded || decoded->size() != k_algorithm_size + signature.key_id.size() + signature.signature.size()) {
        return std::nullopt;
    }
    // The two tags differ in the case of their second byte, so at most one test can match and
    // their order does not matter.
    if (starts_with_bytes(*decoded, k_prehashed_algorithm)) {
        signature.algorithm = SignatureAlgorithm::Prehashed;
    } else if (starts_with_bytes(*decoded, k_legacy_algorithm)) {
        signature.algorithm = SignatureAlgorithm::Legacy;
    } else {
        return std::nullopt;
    }
    std::span<std::uint8_t const> rest { *decoded };
    rest = rest.subspan(k_algorithm_size);
    take(signature.key_id, rest);
    take(signature.signature, rest.subspan(signature.key_id.size()));

    // Kept exactly as written after the label, spaces and tabs included, because the global
    // signature covers these bytes.
    signature.trusted_comment = lines[2].substr(k_trusted_label.size());
    auto const global = decode_base64(lines[3]);
    // The global line carries no tag or key id, only the 64 signature bytes.
    if (!global || global->size() != signature.global_signature.size()) {
        return std::nullopt;
    }
    take(signature.global_signature, *global);
    return signature;
}

namespace {

// The signature over what it signs (the message, or its hash), then the
// global signature over the signature and the trusted comment.
bool signature_and_comment_hold(
    std::span<std::uint8_t const> signed_bytes, MinisignSignature const& signature, MinisignPublicKey const& key)
{
    // A key-id mismatch, or a libsodium that failed to start, refuses the signature before any
    // Ed25519 work.
    if (!sodium_ready() || signature.key_id != key.key_id
        || !ed25519_holds(signature.signature, signed_bytes, key.key)) {
        return false;
    }
    // The trusted comment is covered by the global signature only.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    return ed25519_holds(signature.global_signature, signed_comment, key.key);
}

} // namespace

MinisignPrehash::MinisignPrehash()
    : m_state(std::make_unique<crypto_generichash_blake2b_state>())
{
    // The library's start picks its fastest hashing code; hashing works
    // without it all the same, and init cannot fail without a key at the
    // largest hash size.
    static_cast<void>(sodium_ready());
    crypto_generichash_blake2b_init(m_state.get(), nullptr, 0, k_prehash_size);
}

MinisignPrehash::~MinisignPrehash() = default;
MinisignPrehash::MinisignPrehash(MinisignPrehash&&) noexcept = default;
MinisignPrehash& MinisignPrehash::operator=(MinisignPrehash&&) noexcept = default;

void MinisignPrehash::add(std::span<std::uint8_t const> piece)
{
    crypto_generichash_blake2b_update(m_state.get(), piece.data(), piece.size());
}

MinisignHash MinisignPrehash::finish()
{
    MinisignHash hash {};
    crypto_generichash_blake2b_final(m_state.get(), hash.data(), hash.size());
    return hash;
}

bool verify_minisign_prehashed(
    MinisignHash const& message_hash, MinisignSignature const& signature, MinisignPublicKey const& key)
{
    // The algorithm is checked here so that a legacy signature is never tested against a hash.
    return signature.algorithm == SignatureAlgorithm::Prehashed
        && signature_and_comment_hold(message_hash, signature, key);
}

bool verify_minisign(
    std::span<std::uint8_t const> message, MinisignSignature const& signature, MinisignPublicKey const& key)
{
    // A pre-hashed signature gets the whole message hashed in one piece, which gives the same hash
    // as feeding the same bytes in any split.
    if (signature.algorithm == SignatureAlgorithm::Legacy) {
        return signature_and_comment_hold(message, signature, key);
    }
    MinisignPrehash prehash;
    prehash.add(message);
    return verify_minisign_prehashed(prehash.finish(), signature, key);
}

std::optional<std::string_view> signed_version(std::string_view trusted_comment)
{
    // With "timestamp:1\tversion:v1.2" the second field matches and "v1.2" is returned. A bare
    // "version:" gives an empty version, not nothing. The label is matched case-sensitively at the
    // field's very start.
    while (true) {
        auto const tab = trusted_comment.find('\t');
        auto const field = trusted_comment.substr(0, tab);
        if (field.starts_with(k_version_label)) {
            return field.substr(k_version_label.size());
        }
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        trusted_comment.remove_prefix(tab + 1);
    }
}

} // namespace tavrin::updates
