/*
 * Prepares a scratch profile: the folder is emptied, the keyring script is started in its keyring
 * subfolder, and the D-Bus address it prints is set with the data and cache folders in this
 * process's environment, so every child started afterwards inherits them. headless_call passes one
 * JSON call through files to the headless program and parses the first line it answers, and
 * connect builds a connect call on top of it. The destructor stops the keyring and removes only
 * its folder, while remove_program_files clears the program's own files.
 */
#include "program_profile.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace tavrin::shell::testing {

namespace fs = std::filesystem;

std::optional<std::string> output_of(std::string const& command)
{
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe { ::popen(command.c_str(), "r"), ::pclose };
    if (!pipe) {
        return std::nullopt;
    }
    std::array<char, 512> buffer {};
    while (auto const got = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        text.append(buffer.data(), got);
    }
    if (::pclose(pipe.release()) != 0) {
        return std::nullopt;
    }
    return text;
}

namespace {

// NOTE: a Secret Service of the profile alone: the program keeps its
// database key under one fixed entry, and a first start of another test at
// the same moment could otherwise replace the key this profile needs.
std::string keyring_command()
{
    return std::string("bash '") + TAVRIN_KEYRING_COMPONENT + "' ";
}

} // namespace

ProgramProfile::ProgramProfile(fs::path scratch)
    : m_scratch(std::move(scratch))
{
    // Emptying first keeps files from an earlier run with the same scratch path out of this
    // profile.
    fs::remove_all(m_scratch);
    fs::path const keyring = m_scratch / "keyring";
    fs::create_directories(keyring);
    auto const started = output_of(keyring_command() + "start '" + keyring.string() + "'");
    if (!started) {
        return;
    }
    constexpr std::string_view k_key = "DBUS_SESSION_BUS_ADDRESS='";
    auto const at = started->find(k_key);
    if (at == std::string::npos) {
        // No variable is set without an address, so when started() is false the environment is
        // left as it was.
        return;
    }
    auto const begin = at + k_key.size();
    m_bus_address = started->substr(begin, started->find('\'', begin) - begin);
    setenv("DBUS_SESSION_BUS_ADDRESS", m_bus_address.c_str(), 1);
    setenv("XDG_DATA_HOME", (m_scratch / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_scratch / "cache").c_str(), 1);
}

ProgramProfile::~ProgramProfile()
{
    fs::path const keyring = m_scratch / "keyring";
    // Stop is asked for even when start failed, and its result is ignored.
    static_cast<void>(output_of(keyring_command() + "stop '" + keyring.string() + "'"));
    std::error_code ignored;
    fs::remove_all(keyring, ignored);
}

nlohmann::json ProgramProfile::headless_call(nlohmann::json const& call) const
{
    fs::path const in = m_scratch / "call.json";
    fs::path const out = m_scratch / "answer.json";
    // The temporary stream is closed at the end of this statement, so the call is on disk before
    // the command reads it.
    std::ofstream(in) << call.dump() << "\n";
    std::string const command = "'" TAVRIN_HEADLESS_PROGRAM "' <'" + in.string() + "' >'" + out.string() + "' 2>'"
        + (m_scratch / "err").string() + "'";
    // EXPECT rather than ASSERT: a failed run is recorded, and the answer file is still read.
    EXPECT_EQ(std::system(command.c_str()), 0) << "the headless tool failed on " << call.dump();
    std::ifstream answer(out);
    std::string line;
    std::getline(answer, line);
    // With exceptions off, an empty or unparsable line, as when the tool wrote nothing, gives a
    // discarded value instead of throwing.
    return nlohmann::json::parse(line, nullptr, false);
}

nlohmann::json ProgramProfile::connect(mail::AccountConfig const& account, std::string const& password) const
{
    nlohmann::json const config { { "id", account.id.value() }, { "email", account.email },
        { "imap_host", account.imap_host }, { "imap_port", account.imap_port }, { "smtp_host", account.smtp_host },
        { "smtp_port", account.smtp_port }, { "username", account.username } };
    return headless_call(
        { { "id", 1 }, { "command", "connect" }, { "args", { { "config", config }, { "password", password } } } });
}

void ProgramProfile::remove_program_files() const
{
    // The keyring folder is left for the destructor, so the profile stays usable after this call.
    for (char const* made : { "data", "cache", "call.json", "answer.json", "err" }) {
        std::error_code ignored;
        fs::remove_all(m_scratch / made, ignored);
    }
}

} // namespace tavrin::shell::testing
