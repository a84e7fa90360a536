/*
 * Tests the signature check of update packages, both as one call over the whole buffer and as
 * StreamedPackageCheck fed in pieces the way a download arrives. A fixture writes a 100007-byte
 * package into a temporary folder and signs it with test keys, in prehashed or legacy minisign
 * form. Every check case is also run through the streamed path at several piece sizes, which must
 * give the same verdict as the whole check. Case tables pair inputs with the PackageFault
 * expected, which names the step that refused. Smaller tests cover public_key_configured,
 * signed_version and decode_base64.
 */
#include "support/process_tag.h"
#include "support/signing.h"
#include "updates/minisign.h"
#include "updates/package_check.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace tavrin::updates {
namespace {

namespace fs = std::filesystem;
using testing::SignatureForm;

// Views the text's bytes without copying, so the text must outlive the span.
std::span<std::uint8_t const> bytes_of(std::string_view text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

// check_package again, fed the package in pieces of `piece` bytes as a
// download feeds it, taking at most `size_limit` bytes.
std::expected<void, PackageFault> check_in_pieces(std::string_view package, std::string_view signature,
    std::string_view key, std::string_view version, std::size_t piece, std::uint64_t size_limit = 1 << 20)
{
    // Starting can fail before any bytes arrive, for example on a bad key or signature text. That
    // fault is returned as is, which lets it be compared with check_package's verdict.
    auto check = StreamedPackageCheck::start(signature, key, version, size_limit);
    if (!check) {
        return std::unexpected(check.error());
    }
    // substr clamps the last piece to what remains: 100007 bytes in pieces of 4093 give 24 full
    // pieces and one of 1775. An empty package goes straight to finish.
    for (std::size_t at = 0; at < package.size(); at += piece) {
        // Every add must succeed, even past the size limit; an oversized legacy package is refused
        // only by finish.
        EXPECT_TRUE(check->add(bytes_of(package.substr(at, piece))));
    }
    return check->finish();
}

// Every piece size gives the verdict of the check over the whole package.
void expect_same_verdict_in_pieces(std::expected<void, PackageFault> const& whole, std::string_view package,
    std::string_view signature, std::string_view key, std::string_view version, std::string_view name)
{
    // Sizes of 1 byte, 4093 bytes, and one more than the whole package, so the last size feeds
    // everything in a single piece.
    for (std::size_t const piece : { std::size_t { 1 }, std::size_t { 4093 }, package.size() + 1 }) {
        EXPECT_EQ(check_in_pieces(package, signature, key, version, piece), whole) << name << ", pieces of " << piece;
    }
}

// A package file in a folder of its own, signed with minisign as the test
// asks; the signature file's text is what the manifest would carry Base64.
class PackageCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("tavrin-package-check-" + test_names::process_tag());
        fs::create_directories(m_folder);
        std::ofstream { m_folder / "package.bin", std::ios::binary } << m_package;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // testing::sign returns Base64, so it is decoded back to the raw signature text that cases can
    // edit and re-encode. On a failed decode the EXPECT reports it and an empty text is returned.
    [[nodiscard]] std::string signature_file(
        testing::SigningKey const& key, std::string_view comment, SignatureForm form = SignatureForm::Prehashed)
    {
        auto const base64 = testing::sign(m_folder / "package.bin", key, comment, form);
        auto const decoded = decode_base64(base64);
        EXPECT_TRUE(decoded.has_value());
        return decoded ? std::string(decoded->begin(), decoded->end()) : std::string {};
    }

    fs::path m_folder;
    // 100000 'p' bytes plus "the end", 100007 bytes in all.
    std::string const m_package = std::string(100000, 'p') + "the end";
};

TEST_F(PackageCheck, AcceptsBothSignatureFormsOfTheKeyForTheSignedVersion)
{
    auto const& key = testing::test_key().public_key;
    struct Case {
        SignatureForm form;
        std::string comment;
        std::string_view version;
    } const cases[] = {
        { SignatureForm::Prehashed, testing::version_comment("0.2.0"), "0.2.0" },
        { SignatureForm::Legacy, testing::version_comment("0.2.0"), "0.2.0" },
        // Leading "v" characters count on neither side.
        { SignatureForm::Prehashed, testing::version_comment("v0.2.0"), "0.2.0" },
        { SignatureForm::Prehashed, testing::version_comment("0.2.0"), "vv0.2.0" },
        // The first version part counts.
        { SignatureForm::Prehashed, "version:0.2.0\tversion:9.9.9", "0.2.0" },
    };
    for (auto const& c : cases) {
        auto const signature = testing::sign(m_folder / "package.bin", testing::test_key(), c.comment, c.form);
        // The verdict over the whole buffer, which the streamed runs must reproduce.
        auto const whole = check_package(bytes_of(m_package), signature, key, c.version);
        EXPECT_TRUE(whole.has_value()) << c.comment;
        expect_same_verdict_in_pieces(whole, m_package, signature, key, c.version, c.comment);
        // White space around either text is no part of it.
        EXPECT_TRUE(check_package(bytes_of(m_package), " \n" + signature + "\r\n", "\t" + key + "\n", c.version))
            << c.comment;
    }
}

TEST_F(PackageCheck, RefusesWithTheStepThatFailed)
{
    auto const& key = testing::test_key().public_key;
    auto const good = signature_file(testing::test_key(), testing::version_comment("0.2.0"));
    // Replaces the 13 characters of "version:0.2.0" inside the trusted comment. The text still
    // parses, but the signature over the comment no longer matches, so it is refused even when
    // 0.3.0 is asked for.
    auto const changed_comment = [&] {
        auto text = good;
        text.replace(text.find("version:0.2.0"), 13, "version:0.3.0");
        return testing::base64(text);
    }();
    // Turns every LF into CRLF; such a signature is still accepted.
    auto const crlf = [&] {
        std::string text;
        for (char const c : good) {
            text += c == '\n' ? std::string { "\r\n" } : std::string(1, c);
        }
        return text;
    }();
    // Drops the trailing '=' padding; decode_base64 takes only padded input, so this key is
    // refused.
    auto const unpadded_key = key.substr(0, key.find_last_not_of('=') + 1);
    // One extra byte at the end, so the signed bytes no longer match.
    std::string const tampered = m_package + "!";

    struct Case {
        std::string_view name;
        std::string signature;
        std::string key;
        std::string_view package;
        std::string_view version;
        std::optional<PackageFault> fault; // nothing: accepted
    } const cases[] = {
        { "good", testing::base64(good), key, m_package, "0.2.0", std::nullopt },
        { "CRLF line ends", testing::base64(crlf), key, m_package, "0.2.0", std::nullopt },
        { "key not Base64", testing::base64(good), "not base64!", m_package, "0.2.0", PackageFault::InvalidKey },
        { "key without padding", testing::base64(good), unpadded_key, m_package, "0.2.0", PackageFault::InvalidKey },
        { "key of another file", testing::base64(good), testing::base64("untrusted comment: x\nRWQ=\n"), m_package,
            "0.2.0", PackageFault::InvalidKey },
        { "key not UTF-8", testing::base64(good), testing::base64("\xff\xfe"), m_package, "0.2.0",
            PackageFault::InvalidKey },
        { "empty key", testing::base64(good), "", m_package, "0.2.0", PackageFault::InvalidKey },
        { "signature not Base64", "%%%", key, m_package, "0.2.0", PackageFault::InvalidSignature },
        { "signature of a public key", key, key, m_package, "0.2.0", PackageFault::InvalidSignature },
        { "signature without its global line", testing::base64(good.substr(0, good.rfind('\n', good.size() - 2) + 1)),
            key, m_package, "0.2.0", PackageFault::InvalidSignature },
        { "another key",
            testing::sign(m_folder / "package.bin", testing::other_key(), testing::version_comment("0.2.0")), key,
            m_package, "0.2.0", PackageFault::SignatureMismatch },
        { "changed package", testing::base64(good), key, tampered, "0.2.0", PackageFault::SignatureMismatch },
        { "changed package, legacy signature",
            testing::sign(m_folder / "package.bin", testing::test_key(), testing::version_comment("0.2.0"),
                SignatureForm::Legacy),
            key, tampered, "0.2.0", PackageFault::SignatureMismatch },
        { "changed trusted comment", changed_comment, key, m_package, "0.3.0", PackageFault::SignatureMismatch },
        { "another version", testing::base64(good), key, m_package, "0.3.0", PackageFault::VersionMismatch },
        { "no version signed", testing::sign(m_folder / "package.bin", testing::test_key(), "timestamp:1\tfile:x"), key,
            m_package, "0.2.0", PackageFault::VersionMismatch },
        { "version with a blank", testing::sign(m_folder / "package.bin", testing::test_key(), "version: 0.2.0"), key,
            m_package, "0.2.0", PackageFault::VersionMismatch },
    };
    // Every case also runs streamed before its verdict is checked, so a disagreement is reported
    // even for the accepted case.
    for (auto const& c : cases) {
        auto const result = check_package(bytes_of(c.package), c.signature, c.key, c.version);
        expect_same_verdict_in_pieces(result, c.package, c.signature, c.key, c.version, c.name);
        if (!c.fault) {
            EXPECT_TRUE(result.has_value()) << c.name;
            continue;
        }
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error(), *c.fault) << c.name;
    }
}

// A legacy signature's check keeps the package it is fed, never more than
// its size limit: a package past it fails as a changed one. A pre-hashed
// one keeps nothing, so the limit is no part of its check.
TEST_F(PackageCheck, ALegacyCheckHoldsNoMoreThanItsSizeLimit)
{
    // The limit bounds what a legacy check keeps. Exactly the package size passes, one byte less
    // fails, and a prehashed signature passes even with a limit of 0.
    auto const& key = testing::test_key().public_key;
    struct Case {
        SignatureForm form;
        std::uint64_t size_limit;
        bool accepted;
    } const cases[] = {
        { SignatureForm::Legacy, m_package.size(), true },
        { SignatureForm::Legacy, m_package.size() - 1, false },
        { SignatureForm::Legacy, 0, false },
        { SignatureForm::Prehashed, 0, true },
    };
    for (auto const& c : cases) {
        auto const signature
            = testing::sign(m_folder / "package.bin", testing::test_key(), testing::version_comment("0.2.0"), c.form);
        for (std::size_t const piece : { std::size_t { 4093 }, m_package.size() }) {
            auto const result = check_in_pieces(m_package, signature, key, "0.2.0", piece, c.size_limit);
            if (c.accepted) {
                EXPECT_TRUE(result.has_value()) << c.size_limit << ", pieces of " << piece;
            } else {
                // Going past the limit shows up as a signature mismatch from finish, not as a
                // failed add.
                EXPECT_EQ(result, std::unexpected(PackageFault::SignatureMismatch))
                    << c.size_limit << ", pieces of " << piece;
            }
        }
    }
}

TEST(PublicKeyConfigured, WhiteSpaceOnlyIsNoKey)
{
    EXPECT_FALSE(public_key_configured(""));
    EXPECT_FALSE(public_key_configured(" \t\r\n"));
    // Unicode space characters count as white space as well, not only ASCII blanks.
    EXPECT_FALSE(public_key_configured("\u00a0\u2003\u3000 ")); // no-break, em and ideographic spaces
    EXPECT_TRUE(public_key_configured(" k "));
}

// Parts are split at tabs only, and a part counts only if it starts with the case-sensitive
// "version:". The rest of that part is returned unchanged, blanks included, and it may be empty. A
// blank-separated "version:" is not a part of its own, so it yields nothing.
TEST(SignedVersion, IsTheRestOfTheFirstVersionPartAsWritten)
{
    struct Case {
        std::string_view comment;
        std::optional<std::string_view> version;
    } const cases[] = {
        { "timestamp:1\tfile:x.bin\tversion:1.2.3", "1.2.3" },
        { "version:v1.2.3", "v1.2.3" },
        { "file:x\tversion: 1.2.3 ", " 1.2.3 " },
        { "xversion:1\tversion:2", "2" },
        { "version:1\tversion:2", "1" },
        { "version:", "" },
        { "timestamp:1 version:1.2.3", std::nullopt },
        { "versions:1", std::nullopt },
        { "Version:1", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(signed_version(c.comment), c.version) << c.comment;
    }
}

TEST(DecodeBase64, TakesOnlyCanonicalStandardBase64)
{
    // Empty input decodes to no bytes rather than failing.
    EXPECT_EQ(decode_base64(""), std::vector<std::uint8_t> {});
    EXPECT_EQ(decode_base64("TWE="), (std::vector<std::uint8_t> { 'M', 'a' }));
    EXPECT_EQ(decode_base64("TWFu"), (std::vector<std::uint8_t> { 'M', 'a', 'n' }));
    for (std::string_view const refused :
        { "TWE", "TWF=", "TW==x", "TW E=", "TWE=\n", "T-8=", "T_8=", "TWE==", "====" }) {
        EXPECT_FALSE(decode_base64(refused).has_value()) << refused;
    }
}

} // namespace
} // namespace tavrin::updates
