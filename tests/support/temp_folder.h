#pragma once
// A fresh empty folder under the system temporary folder, removed with
// everything in it when the owner goes. The one temporary folder of the
// tests and the benchmarks.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <system_error>

namespace tavrin::test_folders {

class TempFolder {
public:
    // The folder is named `<prefix>-XXXXXX`. A test cannot go on without
    // it, so failing to make one ends the process with the reason.
    explicit TempFolder(std::string_view prefix = "tavrin-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
        if (char const* made = ::mkdtemp(pattern.data()); made != nullptr) {
            m_path = made;
            return;
        }
        std::fprintf(stderr, "cannot create the temporary folder %s: %s\n", pattern.c_str(), std::strerror(errno));
        std::abort();
    }
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    [[nodiscard]] std::filesystem::path const& path() const
    {
        return m_path;
    }

private:
    std::filesystem::path m_path;
};

} // namespace tavrin::test_folders
