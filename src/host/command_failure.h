#pragma once
// A failed command on its way to the page: the text the call is rejected
// with, and the cause behind it. The page sees only the text (often one
// fixed text for many causes); the cause goes to the log when the call is
// answered, together with the command's name.
//
// NOTE: a cause holds kinds, codes and the messages of engines and
// libraries, never a secret or mail content.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::host {

struct FailureCause {
    // Which part failed: "storage", "provider", "credential store", "state
    // lock", "exception".
    std::string_view source;
    // That part's own name of the failure kind.
    std::string_view kind;
    // The engine's or library's code; 0 when it has none.
    int code = 0;
    // The engine's or library's message; empty when it has none.
    std::string detail;
};

struct CommandFailure {
    // A refusal by the command's own rules (no account, a bad argument, a
    // running sync): the text says all there is.
    CommandFailure(std::string refusal);
    CommandFailure(std::string_view fixed_text, FailureCause why);

    std::string text;
    std::optional<FailureCause> cause;
};

// What can be told about an exception without its what(), which may quote
// the input that caused it: its type, and a system error's code and
// category text.
[[nodiscard]] FailureCause exception_cause(std::exception_ptr const& exception);

// Writes the cause of a failed call of `command` to the host's log; a
// refusal without a cause writes nothing.
void log_failure(std::string_view command, CommandFailure const& failure);

} // namespace tavrin::host
