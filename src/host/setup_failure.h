#pragma once
// A failed start, as the core's start-up gives it and a host shows it: the
// text says what failed (folder, credential store or database) and never
// carries a secret. The host shows or prints it and ends. The advice, when
// there is one, says what the user can do about it; a host prints it on the
// lines after the text.

#include <string>

namespace tavrin::host {

struct SetupFailure {
    std::string text;
    std::string advice = {};
};

} // namespace tavrin::host
