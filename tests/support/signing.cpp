/*
 * Runs minisign as a child through start_program with its output discarded, and returns the
 * signature file it writes as Base64. test_key reads the fixed key pair under
 * TAVRIN_TEST_UPDATE_KEY_DIR. other_key makes a fresh pair once per process in a temporary folder
 * that is removed at exit. Both keys are function statics built on first use.
 */
#include "support/signing.h"

#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/process_tag.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sodium.h>
#include <sstream>
#include <vector>

namespace tavrin::updates::testing {

namespace fs = std::filesystem;

namespace {

SigningKey key_from(fs::path secret, fs::path public_file)
{
    auto const text = test_files::read_file(public_file);
    EXPECT_FALSE(text.empty()) << "no public key in " << public_file;
    // The public key is the Base64 of the whole key file as read.
    return SigningKey { std::move(secret), std::move(public_file), base64(text) };
}

} // namespace

bool run_program(std::initializer_list<std::string> arguments)
{
    pid_t const pid = start_program(std::vector<std::string>(arguments), {}, "/dev/null");
    // -1 means the program never started; wait_for_exit also gives -1 for a child that was killed,
    // which likewise counts as failure.
    return pid > 0 && wait_for_exit(pid) == 0;
}

std::string base64(std::string_view bytes)
{
    // sodium_init must come before the other sodium calls; it gives 1 when it has already run, so
    // only a negative result fails.
    EXPECT_GE(sodium_init(), 0);
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    // The length counts a NUL: 3 bytes give 4 characters plus 1, cut back to 4; no bytes give an
    // empty text.
    text.resize(text.size() - 1); // the terminating NUL
    return text;
}

SigningKey const& test_key()
{
    static SigningKey const key = key_from(fs::path { TAVRIN_TEST_UPDATE_KEY_DIR } / "test-only-update-signing.key",
        fs::path { TAVRIN_TEST_UPDATE_KEY_DIR } / "test-only-update-signing.pub");
    return key;
}

SigningKey const& other_key()
{
    // Removed when the process ends.
    static struct Folder {
        fs::path path = fs::temp_directory_path() / ("tavrin-other-key-" + test_names::process_tag());
        ~Folder()
        {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } const folder_owner;
    static SigningKey const key = [] {
        auto const& folder = folder_owner.path;
        fs::create_directories(folder);
        auto const secret = folder / "other.key";
        auto const public_file = folder / "other.pub";
        // -W makes a key without a password, so minisign asks for none; -f lets it replace the
        // files.
        EXPECT_TRUE(run_program({ "minisign", "-G", "-W", "-f", "-p", public_file.string(), "-s", secret.string() }))
            << "minisign -G failed";
        return key_from(secret, public_file);
    }();
    return key;
}

std::string version_comment(std::string_view version)
{
    return "timestamp:1700000000\tfile:tavrin-mail.bin\tversion:" + std::string { version };
}

std::string sign(fs::path const& file, SigningKey const& key, std::string_view trusted_comment, SignatureForm form)
{
    auto const signature = fs::path { file.string() + ".minisig" };
    std::error_code ignored;
    // Any earlier signature is removed first, so a failed run cannot leave an old one to be read
    // back and returned.
    fs::remove(signature, ignored);
    bool const signed_ok = form == SignatureForm::Legacy
        ? run_program({ "minisign", "-S", "-l", "-s", key.secret.string(), "-m", file.string(), "-x",
              signature.string(), "-t", std::string { trusted_comment } })
        : run_program({ "minisign", "-S", "-s", key.secret.string(), "-m", file.string(), "-x", signature.string(),
              "-t", std::string { trusted_comment } });
    EXPECT_TRUE(signed_ok) << "minisign could not sign " << file;
    return base64(test_files::read_file(signature));
}

} // namespace tavrin::updates::testing
