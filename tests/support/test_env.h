#pragma once
// What the service-backed tests read from the environment the test services
// export. A missing variable fails the test with its name, never skips it.

#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace tavrin::core::testing {

inline std::string required_env(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << name << " is not set: start the test services (tests/servers/start-all) first";
        return {};
    }
    return value;
}

// The core tests' profiles.
using test_folders::TempFolder;

} // namespace tavrin::core::testing
