#pragma once
// Signs test packages at test time with Debian's minisign, with the
// test-only key the test build compiles in or with another key made for
// this process.

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin::updates::testing {

struct SigningKey {
    std::filesystem::path secret;
    std::filesystem::path public_file;
    std::string public_key; // Base64 of the public-key file, as a build setting holds it
};

// The key of tests/updates/keys, whose public half test builds compile in.
[[nodiscard]] SigningKey const& test_key();
// A key pair nobody trusts, made once per test process.
[[nodiscard]] SigningKey const& other_key();

enum class SignatureForm { Prehashed, Legacy };

// A trusted comment as a release is signed with: "timestamp:...", "file:..."
// and "version:<version>", separated by tabs.
[[nodiscard]] std::string version_comment(std::string_view version);

// Signs `file` with minisign and answers the Base64 of the signature file,
// as a manifest carries it. Fails the test when minisign fails.
[[nodiscard]] std::string sign(std::filesystem::path const& file, SigningKey const& key,
    std::string_view trusted_comment, SignatureForm form = SignatureForm::Prehashed);

[[nodiscard]] std::string base64(std::string_view bytes);

// Runs a program with its arguments (no shell), its output thrown away;
// true when it exited with status 0.
[[nodiscard]] bool run_program(std::initializer_list<std::string> arguments);

} // namespace tavrin::updates::testing
