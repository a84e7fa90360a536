#pragma once
// A Secret Service of one test alone, on a D-Bus of its own: the program
// keeps its database key under one fixed entry, and a first start of another
// test at the same moment could otherwise replace the key this profile's
// database needs. Stopped, and its folder removed, when it goes.

#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::shell::testing {

// The output of a shell command, or nothing when it failed.
[[nodiscard]] std::optional<std::string> output_of(const std::string& command);

class PrivateKeyring {
public:
    explicit PrivateKeyring(const std::filesystem::path& folder);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Empty when the keyring did not start.
    [[nodiscard]] const std::string& bus_address() const { return m_address; }

private:
    std::string m_command;
    std::filesystem::path m_folder;
    std::string m_address;
};

}  // namespace tavrin::shell::testing
