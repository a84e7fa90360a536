#pragma once
// A folder that cannot be named, made or kept private: the text names it and
// says why. Start-up shows it as it is.

#include <string>

namespace tavrin::base {

struct FolderError {
    std::string text;
};

} // namespace tavrin::base
