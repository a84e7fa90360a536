#pragma once
// The arguments of one command call, decoded from the host's JSON text, and
// the shapes every command module answers in: a result as JSON text or a
// rejection (its text, and the cause behind it for the log).

#include "base/json_value.h"
#include "base/secret_string.h"
#include "base/try.h"
#include "host/command_call.h"
#include "host/command_failure.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tavrin::host {

// A command's outcome: the result as JSON text, or the failure the call is
// rejected with (its text, and the cause for the log).
using CommandResult = std::expected<std::string, CommandFailure>;

inline constexpr std::string_view k_json_null = "null";

// The rejection of an argument that did not decode, naming the argument,
// the command and the decoder's reason.
[[nodiscard]] std::string invalid_argument_text(
    std::string_view command, std::string_view key, std::string_view reason);

// The rejection when a command's state is not registered (cannot happen
// once start-up has run).
[[nodiscard]] std::string missing_state_text(std::string_view command);

class ArgumentsObject;

// The arguments of one call, parsed from the host's JSON text. Each getter
// decodes one argument by its exact key into the declared type; its failure
// is the rejection text naming the argument and the command.
class Arguments {
public:
    [[nodiscard]] static std::expected<Arguments, std::string> parse(std::string_view command, std::string_view json);

    Arguments(Arguments&&) noexcept;
    Arguments& operator=(Arguments&&) noexcept;
    ~Arguments();

    [[nodiscard]] std::expected<std::string, std::string> text(std::string_view key) const;
    // Takes the secret out: the arguments keep no copy of it, so a second
    // read finds it empty.
    [[nodiscard]] std::expected<base::SecretString, std::string> secret(std::string_view key) const;
    [[nodiscard]] std::expected<std::int64_t, std::string> i64(std::string_view key) const;
    [[nodiscard]] std::expected<std::uint32_t, std::string> u32(std::string_view key) const;

    // The argument `key` read by `read`, a reader of a JSON value answering
    // std::expected<T, std::string> (the record readers of the module that
    // owns the record).
    template<typename Reader>
    [[nodiscard]] auto decode(std::string_view key, Reader read) const
        -> std::expected<typename std::invoke_result_t<Reader&, base::JsonValue const&>::value_type, std::string>
    {
        auto const member = TRY(find(key));
        auto decoded = read(*member);
        if (!decoded) {
            return std::unexpected(invalid_argument_text(m_command, key, decoded.error()));
        }
        return std::move(*decoded);
    }

private:
    Arguments(std::string command, std::unique_ptr<ArgumentsObject> object);

    // The value of the argument `key` (the last one when the page repeated
    // it, as a key-to-value map would keep it), or the rejection naming the
    // missing key.
    [[nodiscard]] std::expected<base::JsonValue const*, std::string> find(std::string_view key) const;

    std::string m_command;
    std::unique_ptr<ArgumentsObject> m_object;
};

// Answers the call; a failure's cause goes to the log first.
inline void answer(CommandCall& call, CommandResult result)
{
    if (result) {
        call.resolve(std::move(*result));
        return;
    }
    log_failure(call.name(), result.error());
    call.reject(std::move(result.error().text));
}

} // namespace tavrin::host
