#pragma once
// What the service-backed tests read from the environment the test services
// export. A missing variable fails the test with its name, never skips it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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

// A fresh empty folder under the system temporary folder, removed by the
// destructor.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-core-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data()); made != nullptr)
            m_path = made;
        else
            ADD_FAILURE() << "cannot create a temporary folder";
    }
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    [[nodiscard]] std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace tavrin::core::testing
