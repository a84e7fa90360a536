/*
 * Implements the test helpers declared in the header: required environment variables, fresh user
 * names, accounts and passwords for the test Dovecot, and the mailseed tool. mailseed builds a
 * shell command from single-quoted arguments and writes stdin_text to it through popen. It
 * collects the tool's combined output from a temporary file and throws on any exit other than a
 * clean zero. seed_raw wraps one message in a JSON spec with its bytes base64-encoded, then hands
 * that spec to mailseed as input.
 */
#include "mail_server_fixture.h"

#include "support/process_tag.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::provider::testing {
namespace {

// Wraps text in single quotes for the shell; an embedded quote becomes '\'' (close, escaped quote,
// reopen). Example: it's becomes 'it'\''s'.
std::string shell_quoted(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted.push_back(c);
        }
    }
    return quoted + "'";
}

// Base64 with padding: each full 3-byte group becomes 4 characters. A leftover single byte gives
// two characters and "==", two leftover bytes give three characters and "=". Example: "M" (0x4D)
// gives indexes 19 and 16, so "TQ==".
std::string base64(std::string_view bytes)
{
    static constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // i + 2 < size limits this loop to complete triples and cannot underflow on input shorter than
    // three bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Each byte goes through unsigned char first, so values above 0x7F are not sign-extended
        // into the group.
        auto const group = (static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16)
            | (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8)
            | static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) {
            out.push_back(k_alphabet[(group >> shift) & 0x3F]);
        }
    }
    if (std::size_t const rest = bytes.size() - i; rest > 0) {
        unsigned group = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) {
            group |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        out.push_back(k_alphabet[(group >> 18) & 0x3F]);
        out.push_back(k_alphabet[(group >> 12) & 0x3F]);
        out.push_back(rest == 2 ? k_alphabet[(group >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

} // namespace

std::string seed_raw(std::string const& user, std::uint32_t uid, std::string_view raw, std::string const& flags)
{
    // raw travels base64-encoded, so any byte, including quotes, line breaks and NUL, stays valid
    // inside the JSON string.
    std::string spec = R"({"messages": [{"uid": )" + std::to_string(uid) + R"(, "flags": ")" + flags
        + R"(", "raw_base64": ")" + base64(raw) + R"("}]})";
    return mailseed({ "add", user }, spec);
}

std::string required_env(char const* name)
{
    char const* value = std::getenv(name);
    // An empty value counts as unset, so a variable exported as empty also fails the test.
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string(name)
            + " is not set: start the test servers (tests/servers/start-all) and source "
              "their exports, or run scripts/test");
    }
    return value;
}

std::string mailseed(std::vector<std::string> const& arguments, std::string const& stdin_text)
{
    // The tool's output goes to a file so that its input can be fed through
    // the pipe popen gives us.
    char output_path[] = "/tmp/tavrin-mailseed-XXXXXX";
    // mkstemp replaces the XXXXXX in place, so output_path then names the created file; it is
    // closed at once because only the shell writes to it.
    int output_fd = ::mkstemp(output_path);
    if (output_fd < 0) {
        throw std::runtime_error("mailseed: cannot create an output file");
    }
    ::close(output_fd);

    std::string command = shell_quoted(required_env("TAVRIN_TEST_MAILSEED"));
    for (auto const& argument : arguments) {
        command += " " + shell_quoted(argument);
    }
    // 2>&1 after the file redirect sends stderr into the same file, so a thrown message also
    // carries the tool's error text.
    command += " >" + shell_quoted(output_path) + " 2>&1";

    FILE* pipe = ::popen(command.c_str(), "w");
    if (pipe == nullptr) {
        throw std::runtime_error("mailseed: cannot start " + command);
    }
    std::fwrite(stdin_text.data(), 1, stdin_text.size(), pipe);
    // pclose closes the write end, which gives the tool end of input, and waits for it; the result
    // is a wait status, decoded below.
    int const status = ::pclose(pipe);

    std::string output;
    // The output is read before the status check so that a failure message can include it; the
    // file is removed on both paths.
    if (FILE* file = std::fopen(output_path, "rb")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            output.append(buffer, got);
        }
        std::fclose(file);
    }
    ::unlink(output_path);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("mailseed failed: " + command + "\n" + output);
    }
    return output;
}

std::string fresh_user(std::string_view hint)
{
    // Atomic, so concurrent calls in one process still get distinct numbers; process_tag keeps
    // separate test processes apart.
    static std::atomic<unsigned> counter { 0 };
    // fresh-* users exist on the test server without registration.
    return "fresh-" + std::string(hint) + "-" + test_names::process_tag() + "-" + std::to_string(counter++);
}

mail::AccountConfig dovecot_account(std::string const& user, std::string const& host)
{
    mail::AccountConfig account;
    account.id = mail::AccountId { "account-" + user };
    account.email = user + "@localhost";
    // An empty host means the good certificate's address, taken from the environment.
    account.imap_host = host.empty() ? required_env("TAVRIN_TEST_IMAP_HOST") : host;
    // std::stoul throws when the port variable is not a number, which fails the test.
    account.imap_port = static_cast<std::uint16_t>(std::stoul(required_env("TAVRIN_TEST_IMAP_PORT")));
    account.smtp_host = "localhost";
    account.smtp_port = 25;
    account.username = user;
    return account;
}

base::SecretString password_of(std::string const& user)
{
    return base::SecretString { user + "-secret" };
}

ImapSession open_session(std::string const& user)
{
    auto session = connect_imap(dovecot_account(user), password_of(user));
    if (!session) {
        throw std::runtime_error(
            "cannot log in as " + user + ": error " + std::to_string(static_cast<int>(session.error())));
    }
    // Moves the session out of the expected, so the caller owns the connection.
    return std::move(*session);
}

} // namespace tavrin::provider::testing
