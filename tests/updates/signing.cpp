/*
 * Provides the update tests with minisign keys and signatures by running the minisign program.
 * test_key reads a fixed key pair from the test key folder once. other_key generates a second pair
 * on first use, in a temporary folder for this process that is removed when the process ends. sign
 * writes a .minisig next to the file and answers its contents base64-encoded; the public key file
 * is encoded the same way.
 */
#include "signing.h"

#include "process_tag.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <iterator>
#include <vector>

extern char** environ;

namespace tavrin::updates::testing {

namespace fs = std::filesystem;

namespace {

// A file that cannot be read gives an empty string, which callers check for with EXPECT.
std::string read_file(fs::path const& path)
{
    std::ifstream in{path, std::ios::binary};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

SigningKey key_from(fs::path secret, fs::path public_file)
{
    auto const text = read_file(public_file);
    EXPECT_FALSE(text.empty()) << "no public key in " << public_file;
    // The whole text of the public key file is base64-encoded, not only its key line.
    return SigningKey{std::move(secret), std::move(public_file), base64(text)};
}

} // namespace

// Answers true only when the program exited normally with status 0. A spawn failure, a wait error
// or a death by signal gives false.
bool run_program(std::initializer_list<std::string> arguments)
{
    std::vector<std::string> words(arguments);
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard streams go to /dev/null, so the program can neither wait for input nor
    // print into the test output.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp looks argv[0] up on PATH, and the child gets this process's environment.
    int const spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    // A wait interrupted by a signal is retried; any other error gives false.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string base64(std::string_view bytes)
{
    // sodium_init answers 0, or 1 when it has already run, and it must succeed before other
    // libsodium calls.
    EXPECT_GE(sodium_init(), 0);
    // The encoded length counts a terminating NUL, e.g. 3 bytes give 4 characters plus the NUL,
    // which is then cut off.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating NUL
    return text;
}

SigningKey const& test_key()
{
    // The function-local static reads the key files once per process, on the first call.
    static SigningKey const key = key_from(fs::path{TAVRIN_TEST_UPDATE_KEY_DIR} / "test-only-update-signing.key",
                                           fs::path{TAVRIN_TEST_UPDATE_KEY_DIR} / "test-only-update-signing.pub");
    return key;
}

SigningKey const& other_key()
{
    // Removed when the process ends.
    static struct Folder {
        // The process tag keeps apart the folders of test processes running at the same time.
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
        // -W makes a key without a password, so nothing prompts, and -f lets minisign overwrite an
        // existing pair.
        EXPECT_TRUE(run_program({"minisign", "-G", "-W", "-f", "-p", public_file.string(), "-s", secret.string()}))
            << "minisign -G failed";
        return key_from(secret, public_file);
    }();
    return key;
}

std::string version_comment(std::string_view version)
{
    return "timestamp:1700000000\tfile:tavrin-mail.bin\tversion:" + std::string{version};
}

std::string sign(fs::path const& file, SigningKey const& key, std::string_view trusted_comment, SignatureForm form)
{
    auto const signature = fs::path{file.string() + ".minisig"};
    std::error_code ignored;
    // An old signature is removed first, so a failed run cannot leave a stale one to be read back.
    fs::remove(signature, ignored);
    // Legacy adds -l, which signs the file itself instead of its hash.
    bool const signed_ok =
        form == SignatureForm::Legacy
            ? run_program({"minisign", "-S", "-l", "-s", key.secret.string(), "-m", file.string(), "-x",
                           signature.string(), "-t", std::string{trusted_comment}})
            : run_program({"minisign", "-S", "-s", key.secret.string(), "-m", file.string(), "-x",
                           signature.string(), "-t", std::string{trusted_comment}});
    EXPECT_TRUE(signed_ok) << "minisign could not sign " << file;
    // After a failed run there is no .minisig file, so the answer is an empty string.
    return base64(read_file(signature));
}

} // namespace tavrin::updates::testing
