#pragma once
// The check an update package must pass before anything is written or
// installed: its minisign signature under the built-in public key, and the
// version the signature says it was signed for against the release's. The
// download runs it on the package it received; installation runs it again
// on the staged file, which may have changed on disk since.
//
// StreamedPackageCheck does the same for a package that arrives in pieces
// (the download, the staged file read again), so a package signed the
// usual way need never be whole in memory.

#include "updates/minisign.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// check_package for a package fed to it piece by piece. The key and the
// signature are read before the first piece; a pre-hashed signature (what
// minisign makes by default) needs only the pieces' hash, taken as they
// pass. A legacy signature signs the bytes themselves, so the check keeps a
// copy of every piece, up to `size_limit` bytes; a package larger than that
// fails as a changed one. Told the package's size first (expect), it takes
// the room for that copy once, so it never holds more than the package and
// never moves it while it grows.
//
// NOTE: the check is always over bytes it holds, never over a file mapped
// into memory: a file that shrinks while mapped ends the whole program
// (SIGBUS) instead of failing the check.
class StreamedPackageCheck {
public:
    [[nodiscard]] static std::expected<StreamedPackageCheck, PackageFault> start(
        std::string_view signature, std::string_view public_key, std::string_view version, std::uint64_t size_limit);

    // Takes the room for a package of `size` bytes (up to the size limit) at
    // once. False when memory has no room for it: the check can hold no
    // package then, and fails.
    [[nodiscard]] bool expect(std::uint64_t size);
    // False when memory has no room for the piece: the check holds nothing
    // more, and fails.
    [[nodiscard]] bool add(std::span<std::uint8_t const> piece);
    // The check over every piece added. Call once.
    [[nodiscard]] std::expected<void, PackageFault> finish();

private:
    StreamedPackageCheck(
        MinisignPublicKey key, MinisignSignature signature, std::string version, std::uint64_t size_limit);
    void drop_held(bool& reason);

    MinisignPublicKey m_key;
    MinisignSignature m_signature;
    std::string m_version;
    std::optional<MinisignPrehash> m_prehash;
    // A legacy signature's package, as added so far.
    std::vector<std::uint8_t> m_held;
    std::uint64_t m_size_limit;
    bool m_past_limit = false;
    bool m_out_of_memory = false;
};

} // namespace tavrin::updates
