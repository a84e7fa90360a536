#pragma once
// The minisign file formats and their check, on libsodium: a public-key file
// (untrusted comment, then the Base64 of the algorithm "Ed", the 8-byte key
// id and the 32-byte Ed25519 key) and a signature file (untrusted comment,
// the Base64 of the algorithm, key id and 64-byte signature, the trusted
// comment, and the Base64 of the global signature over the signature and
// the trusted comment).
//
// Two signature algorithms: "ED" signs the BLAKE2b-512 hash of the file
// (what minisign makes by default), "Ed" the file itself (minisign -l).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct crypto_generichash_blake2b_state;

namespace tavrin::updates {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id {};
    std::array<std::uint8_t, 32> key {};
};

enum class SignatureAlgorithm { Prehashed, Legacy };

struct MinisignSignature {
    SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
    MinisignKeyId key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment; // without its "trusted comment: " label
    std::array<std::uint8_t, 64> global_signature {};
};

// RFC 4648 Base64, standard alphabet, with canonical padding; nothing for
// any other text (white space included).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Reads the text of a public-key file or a signature file. Lines end with
// "\n" or "\r\n"; the last line may end without one. Nothing when the text
// is not such a file.
[[nodiscard]] std::optional<MinisignPublicKey> read_public_key_file(std::string_view text);
[[nodiscard]] std::optional<MinisignSignature> read_signature_file(std::string_view text);

// Whether `signature` was made over `message` by `key`: the key ids match,
// the signature holds over the message (or its hash), and the global
// signature holds over the signature and the trusted comment.
[[nodiscard]] bool verify_minisign(
    std::span<std::uint8_t const> message, MinisignSignature const& signature, MinisignPublicKey const& key);

using MinisignHash = std::array<std::uint8_t, 64>;

// The BLAKE2b-512 hash a pre-hashed signature signs, of a message fed to it
// piece by piece, so the message never has to be whole in memory.
class MinisignPrehash {
public:
    MinisignPrehash();
    ~MinisignPrehash();
    MinisignPrehash(MinisignPrehash&&) noexcept;
    MinisignPrehash& operator=(MinisignPrehash&&) noexcept;
    MinisignPrehash(MinisignPrehash const&) = delete;
    MinisignPrehash& operator=(MinisignPrehash const&) = delete;

    void add(std::span<std::uint8_t const> piece);
    // The hash of every piece added. Call once.
    [[nodiscard]] MinisignHash finish();

private:
    std::unique_ptr<crypto_generichash_blake2b_state> m_state;
};

// verify_minisign for a pre-hashed signature, given the message's hash
// (MinisignPrehash) instead of the message. False for a legacy signature,
// which signs the message itself.
[[nodiscard]] bool verify_minisign_prehashed(
    MinisignHash const& message_hash, MinisignSignature const& signature, MinisignPublicKey const& key);

// The version a trusted comment says it was signed for: the rest of the
// first tab-separated part that begins with "version:", exactly as written.
[[nodiscard]] std::optional<std::string_view> signed_version(std::string_view trusted_comment);

} // namespace tavrin::updates
