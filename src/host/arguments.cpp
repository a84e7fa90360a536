#include "host/arguments.h"

#include "base/json_decode.h"

namespace tavrin::host {

// The parsed arguments object; kept out of the header so commands reach it
// only through the getters. It may hold a password, so every text in it is
// wiped when it goes.
class ArgumentsObject {
public:
    explicit ArgumentsObject(base::JsonValue parsed)
        : value(std::move(parsed))
    {
    }
    ArgumentsObject(ArgumentsObject const&) = delete;
    ArgumentsObject& operator=(ArgumentsObject const&) = delete;
    ~ArgumentsObject()
    {
        value.wipe();
    }

    base::JsonValue value;
};

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view reason)
{
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += reason;
    return text;
}

std::expected<Arguments, std::string> Arguments::parse(std::string_view command, std::string_view json)
{
    auto parsed = base::parse_json(json);
    if (!parsed) {
        return std::unexpected(invalid_argument_text(command, "args", parsed.error()));
    }
    if (parsed->kind() != base::JsonKind::Object) {
        auto refused = invalid_argument_text(command, "args", base::invalid_type_message(*parsed, "a map"));
        parsed->wipe();
        return std::unexpected(std::move(refused));
    }
    return Arguments { std::string { command }, std::make_unique<ArgumentsObject>(std::move(*parsed)) };
}

Arguments::Arguments(std::string command, std::unique_ptr<ArgumentsObject> object)
    : m_command(std::move(command))
    , m_object(std::move(object))
{
}

Arguments::Arguments(Arguments&&) noexcept = default;
Arguments& Arguments::operator=(Arguments&&) noexcept = default;
Arguments::~Arguments() = default;

std::expected<base::JsonValue const*, std::string> Arguments::find(std::string_view key) const
{
    auto const* member = m_object->value.find_last(key);
    if (member == nullptr) {
        std::string text = "command ";
        text += m_command;
        text += " missing required key ";
        text += key;
        return std::unexpected(std::move(text));
    }
    return member;
}

std::expected<std::string, std::string> Arguments::text(std::string_view key) const
{
    return decode(key, base::read_string);
}

std::expected<base::SecretString, std::string> Arguments::secret(std::string_view key) const
{
    // Read straight into the SecretString, with no plain copy on the way,
    // and wiped from the tree: from here the secret lives only there.
    // NOTE: the tree is this object's own and not const; find only hands
    // out a read-only view of it.
    auto& value = const_cast<base::JsonValue&>(*TRY(find(key)));
    if (value.kind() != base::JsonKind::String) {
        return std::unexpected(invalid_argument_text(m_command, key, base::invalid_type_message(value, "a string")));
    }
    base::SecretString secret { value.text() };
    value.wipe();
    return secret;
}

std::expected<std::int64_t, std::string> Arguments::i64(std::string_view key) const
{
    return decode(key, base::read_i64);
}

std::expected<std::uint32_t, std::string> Arguments::u32(std::string_view key) const
{
    return decode(key, base::read_u32);
}

std::string missing_state_text(std::string_view command)
{
    std::string text = "state not registered for argument `state` of command `";
    text += command;
    text += "`";
    return text;
}

} // namespace tavrin::host
