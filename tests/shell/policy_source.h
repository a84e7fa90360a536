#pragma once
// The security-policy source of some bytes, computed independently of the
// build step that produces the table: "'sha256-<base64 of the digest>'".

#include <array>
#include <cstdint>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <string>
#include <vector>

namespace tavrin::shell::testing {

inline std::string sha256_policy_source(std::vector<std::uint8_t> const& bytes)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest {};
    SHA256(bytes.data(), bytes.size(), digest.data());
    std::array<unsigned char, 45> base64 {};
    EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest.size()));
    return "'sha256-" + std::string(reinterpret_cast<char const*>(base64.data()), 44) + "'";
}

} // namespace tavrin::shell::testing
