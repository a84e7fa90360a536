#pragma once
// A failed command on its way to the page: the text the call is rejected
// with, and the cause behind it. The page sees only the text (often one
// fixed text for many causes); the cause goes to the log when the call is
// answered, together with the command's name.
// The cause is a base::FailureCause (base/failure_cause.h).

#include "base/failure_cause.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::host {

struct CommandFailure {
    // A refusal by the command's own rules (no account, a bad argument, a
    // running sync): the text says all there is.
    CommandFailure(std::string refusal);
    CommandFailure(std::string_view fixed_text, base::FailureCause why);

    std::string text;
    std::optional<base::FailureCause> cause;
};

// What can be told about an exception without its what(), which may quote
// the input that caused it: its type, and a system error's code and
// category text.
[[nodiscard]] base::FailureCause exception_cause(std::exception_ptr const& exception);

// Writes the cause of a failed call of `command` to the host's log; a
// refusal without a cause writes nothing.
void log_failure(std::string_view command, CommandFailure const& failure);

} // namespace tavrin::host
