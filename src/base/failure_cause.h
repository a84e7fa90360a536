#pragma once
// Why something failed, as the log tells it: which part failed, that part's
// own name of the failure kind, and the engine's, library's or system's code
// and message. A command's failure carries one behind its fixed page text;
// a system call's wrapper (base/sys.h) gives one naming the call.
//
// NOTE: a cause holds kinds, codes and the messages of engines and
// libraries, never a secret or mail content.

#include <string>
#include <string_view>

namespace tavrin::base {

struct FailureCause {
    // Which part failed: "storage", "provider", "credential store", "state
    // lock", "exception", "system".
    std::string_view source;
    // That part's own name of the failure kind (a system call's name).
    std::string_view kind;
    // The engine's or library's code (errno for a system call); 0 when it has
    // none.
    int code = 0;
    // The engine's or library's message; empty when it has none.
    std::string detail;
};

} // namespace tavrin::base
