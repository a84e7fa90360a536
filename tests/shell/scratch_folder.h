#pragma once
// A folder of one test, emptied at the start and removed with everything in
// it when the test ends. Made before anything that lives inside it, so it
// goes last.

#include <filesystem>
#include <string>
#include <system_error>

#include "process_tag.h"

namespace tavrin::shell::testing {

class ScratchFolder {
public:
    // <temporary folder>/<stem>-<process tag>
    explicit ScratchFolder(const std::string& stem)
        : m_path(std::filesystem::temp_directory_path() / (stem + "-" + test_names::process_tag()))
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace tavrin::shell::testing
