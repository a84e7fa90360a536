/*
 * Builds the failures a command answers with, turns a caught exception into a cause for the log
 * from its type and error code alone, and writes that cause to the log under the command's name.
 * exception_cause fills the cause that log_failure later reads.
 */
#include "host/command_failure.h"

#include "base/log.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <new>
#include <system_error>
#include <typeinfo>
#include <utility>

namespace tavrin::host {

CommandFailure::CommandFailure(std::string refusal)
    : text(std::move(refusal))
{
}

CommandFailure::CommandFailure(std::string_view fixed_text, base::FailureCause why)
    : text(fixed_text)
    , cause(std::move(why))
{
}

namespace {

struct FreeDemangled {
    // __cxa_demangle hands back a buffer allocated with malloc, so the unique_ptr frees it with
    // std::free rather than delete.
    void operator()(char* name) const
    {
        std::free(name);
    }
};

// "std::length_error" rather than "St12length_error"; the raw name when it
// cannot be read.
std::string type_name(std::type_info const& type)
{
    int status = 0;
    std::unique_ptr<char, FreeDemangled> const readable { abi::__cxa_demangle(type.name(), nullptr, nullptr, &status) };
    // A nonzero status or a null buffer from the demangler falls back to the raw name that
    // type_info gives.
    return status == 0 && readable ? std::string { readable.get() } : std::string { type.name() };
}

} // namespace

base::FailureCause exception_cause(std::exception_ptr const& exception)
{
    base::FailureCause cause { "exception", "unknown", 0, {} };
    // The handlers run from most to least specific: std::system_error and std::bad_alloc both
    // derive from std::exception and would otherwise be caught as plain exceptions.
    try {
        if (exception) {
            std::rethrow_exception(exception);
        }
    } catch (std::system_error const& error) {
        cause.kind = "system_error";
        cause.code = error.code().value();
        cause.detail = std::string { error.code().category().name() } + ": " + error.code().message();
    } catch (std::bad_alloc const&) {
        cause.kind = "bad_alloc";
    } catch (std::exception const& error) {
        cause.kind = "exception";
        cause.detail = type_name(typeid(error));
    } catch (...) {
        cause.kind = "not a standard exception";
    }
    return cause;
}

void log_failure(std::string_view command, CommandFailure const& failure)
{
    if (!failure.cause) {
        return;
    }
    auto const& cause = *failure.cause;
    auto const code = std::to_string(cause.code);
    base::log_warning(base::k_log_host, "command failed:",
        { { "TAVRIN_COMMAND", command }, { "TAVRIN_SOURCE", cause.source }, { "TAVRIN_KIND", cause.kind },
            { "TAVRIN_CODE", code }, { "TAVRIN_DETAIL", cause.detail } });
}

} // namespace tavrin::host
