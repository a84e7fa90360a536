#pragma once
// The whole of a file as bytes, or an empty text when it cannot be read:
// the one file reader of the tests.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavrin::test_files {

// Read through the stream buffer: the iterator form trips GCC 12's
// null-dereference warning in optimised builds.
[[nodiscard]] inline std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in { path, std::ios::binary };
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

} // namespace tavrin::test_files
