#pragma once
// A profile of the real program for tests that drive it from outside: a
// scratch folder with the program's data and cache folders and a Secret
// Service of its own, set in this process's environment so that the
// headless tool and the window started from here use them.

#include "support/mailbox.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tavrin::shell::testing {

// The standard output of a shell command, or nothing when it failed.
[[nodiscard]] std::optional<std::string> output_of(std::string const& command);

class ProgramProfile {
public:
    // Empties `scratch`, starts the private keyring there and points the
    // environment at it; check started() before using the profile.
    explicit ProgramProfile(std::filesystem::path scratch);
    ~ProgramProfile(); // stops the keyring; leaves `scratch` to the test
    ProgramProfile(ProgramProfile const&) = delete;
    ProgramProfile& operator=(ProgramProfile const&) = delete;

    [[nodiscard]] bool started() const
    {
        return !m_bus_address.empty();
    }
    [[nodiscard]] std::filesystem::path const& scratch() const
    {
        return m_scratch;
    }

    // Runs tavrin-headless with one call and returns its answer line parsed,
    // or a discarded value when there is none.
    [[nodiscard]] nlohmann::json headless_call(nlohmann::json const& call) const;

    // Connects `account` through the headless tool, as the settings form
    // would: the program then starts with it as the saved account.
    [[nodiscard]] nlohmann::json connect(mail::AccountConfig const& account, std::string const& password) const;

    // Removes the data and cache folders and the headless tool's files.
    void remove_program_files() const;

private:
    std::filesystem::path m_scratch;
    std::string m_bus_address;
};

} // namespace tavrin::shell::testing
