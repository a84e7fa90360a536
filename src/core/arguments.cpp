/*
 * Parses a command's JSON arguments once, refusing anything but a JSON object. Typed getters then
 * each find one key and decode it, turning a missing key or a decoding error into a text that
 * names the command and the key. Passwords get extra care: the parsed tree is wiped when refused
 * or destroyed, and secret wipes the member it read. Arguments owns the object through a
 * unique_ptr, so its move operations and destructor are defined here, where ArgumentsObject is
 * complete.
 */
#include "core/command_support.h"

#include "provider/json_decode.h"
#include "provider/json_value.h"
#include "provider/record_json.h"
#include "storage/cache_policy.h"

namespace tavrin::core {

// The parsed arguments object; kept out of the header so commands see only
// typed getters. It may hold a password, so every text in it is wiped when
// it goes.
class ArgumentsObject {
public:
    explicit ArgumentsObject(provider::JsonValue parsed)
        : value(std::move(parsed))
    {
    }
    // Copying is deleted so the wiped tree has one owner and no copy of a secret outlives the
    // wipe.
    ArgumentsObject(ArgumentsObject const&) = delete;
    ArgumentsObject& operator=(ArgumentsObject const&) = delete;
    ~ArgumentsObject() { value.wipe(); }

    provider::JsonValue value;
};

// For command "connect", key "config" and reason "expected a map" this gives: invalid args
// `config` for command `connect`: expected a map.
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

namespace {

// Finds the argument by its exact key (the last one when the page repeated
// it, as a key-to-value map would keep it) and decodes it with `read`.
template<typename Reader>
auto decode(std::string const& command, ArgumentsObject const& object, std::string_view key, Reader read)
    -> std::expected<typename std::invoke_result_t<Reader, provider::JsonValue const&>::value_type, std::string>
{
    auto const* member = object.value.find_last(key);
    // Null means the key is absent, which is reported apart from a value that fails to decode.
    if (member == nullptr) {
        std::string text = "command ";
        text += command;
        text += " missing required key ";
        text += key;
        return std::unexpected(std::move(text));
    }
    // `read` answers a std::expected whose error text becomes the reason and whose value type sets
    // this function's return type.
    auto decoded = read(*member);
    if (!decoded)
        return std::unexpected(invalid_argument_text(command, key, decoded.error()));
    return std::move(*decoded);
}

} // namespace

std::expected<Arguments, std::string> Arguments::parse(std::string_view command, std::string_view json)
{
    auto parsed = provider::parse_json(json);
    if (!parsed)
        return std::unexpected(invalid_argument_text(command, "args", parsed.error()));
    if (parsed->kind() != provider::JsonKind::Object) {
        // A value of the wrong kind, such as an array, may still hold a password, so it is wiped
        // before the refusal returns; the text is built first because it describes the value.
        auto refused = invalid_argument_text(command, "args", provider::invalid_type_message(*parsed, "a map"));
        parsed->wipe();
        return std::unexpected(std::move(refused));
    }
    // The command name is copied because the string_view passed in may not outlive the Arguments.
    return Arguments{std::string{command}, std::make_unique<ArgumentsObject>(std::move(*parsed))};
}

Arguments::Arguments(std::string command, std::unique_ptr<ArgumentsObject> object)
    : m_command(std::move(command))
    , m_object(std::move(object))
{
}

Arguments::Arguments(Arguments&&) noexcept = default;
Arguments& Arguments::operator=(Arguments&&) noexcept = default;
Arguments::~Arguments() = default;

std::expected<std::string, std::string> Arguments::text(std::string_view key) const
{
    return decode(m_command, *m_object, key, provider::read_string);
}

std::expected<provider::SecretString, std::string> Arguments::secret(std::string_view key) const
{
    // text decodes into its own std::string, so the tree's member is wiped separately. Only the
    // last occurrence of a repeated key, the one read, is wiped now; earlier ones wait for the
    // destructor.
    auto plain = text(key);
    if (!plain)
        return std::unexpected(std::move(plain.error()));
    // From here the secret lives only in the SecretString.
    if (auto* member = m_object->value.find_last(key))
        member->wipe();
    return provider::SecretString::adopt(*plain);
}

std::expected<std::int64_t, std::string> Arguments::i64(std::string_view key) const
{
    return decode(m_command, *m_object, key, provider::read_i64);
}

std::expected<std::uint32_t, std::string> Arguments::u32(std::string_view key) const
{
    return decode(m_command, *m_object, key, provider::read_u32);
}

std::expected<provider::AccountConfig, std::string> Arguments::account(std::string_view key) const
{
    return decode(m_command, *m_object, key, provider::account_from_json);
}

std::expected<provider::Outgoing, std::string> Arguments::outgoing(std::string_view key) const
{
    return decode(m_command, *m_object, key, provider::outgoing_from_json);
}

std::expected<provider::Header, std::string> Arguments::header(std::string_view key) const
{
    return decode(m_command, *m_object, key, provider::header_from_json);
}

std::expected<storage::CachePolicy, std::string> Arguments::cache_policy(std::string_view key) const
{
    return decode(m_command, *m_object, key, storage::cache_policy_from_json);
}

std::string missing_state_text(std::string_view command)
{
    std::string text = "state not registered for argument `state` of command `";
    text += command;
    text += "`";
    return text;
}

} // namespace tavrin::core
