/*
 * Runs the keyring component script under bash with "start" and its folder, takes the D-Bus
 * address from what it prints, and on destruction runs "stop" and removes the folder. The address
 * stays empty when the script fails or prints none.
 */
#include "private_keyring.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>

namespace tavrin::shell::testing {

namespace fs = std::filesystem;

std::optional<std::string> output_of(const std::string& command)
{
    std::string text;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe{::popen(command.c_str(), "r"), ::pclose};
    if (!pipe) {
        return std::nullopt;
    }
    std::array<char, 512> buffer{};
    while (const auto got = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        text.append(buffer.data(), got);
    }
    // The stream is released before pclose so the unique_ptr deleter does not close it a second
    // time; a nonzero status gives nothing, even when text was read.
    if (::pclose(pipe.release()) != 0) {
        return std::nullopt;
    }
    return text;
}

PrivateKeyring::PrivateKeyring(const fs::path& folder)
    : m_command(std::string("bash '") + TAVRIN_KEYRING_COMPONENT + "' "), m_folder(folder)
{
    fs::create_directories(folder);
    const auto started = output_of(m_command + "start '" + folder.string() + "'");
    if (!started) {
        return;
    }
    constexpr std::string_view k_key = "DBUS_SESSION_BUS_ADDRESS='";
    const auto at = started->find(k_key);
    if (at != std::string::npos) {
        const auto begin = at + k_key.size();
        // For output DBUS_SESSION_BUS_ADDRESS='unix:path=/tmp/b', begin points past the opening
        // quote and the next quote ends the value, giving unix:path=/tmp/b.
        m_address = started->substr(begin, started->find('\'', begin) - begin);
    }
}

PrivateKeyring::~PrivateKeyring()
{
    // Its result is ignored, and stop is asked for even when start failed.
    static_cast<void>(output_of(m_command + "stop '" + m_folder.string() + "'"));
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
}

}  // namespace tavrin::shell::testing
