/*
 * Reads the typed arguments of a page call out of its JSON arguments object. Each reader answers
 * either the value or an error text that names the call, the argument and the kind wanted. find
 * treats a missing key and one set to null alike, so the optional readers answer empty for both.
 * target_window turns a window argument into a host window and falls back to the calling window.
 */
#include "shell/components/operation_call.h"

#include <limits>

namespace tavrin::shell {

std::string OperationCall::wrong(std::string_view key, std::string_view kind) const
{
    // For a call named move and the key x, this gives: move needs the argument x as a number.
    return call.name() + " needs the argument " + std::string(key) + " as " + std::string(kind);
}

nlohmann::json const* OperationCall::find(std::string_view key) const
{
    auto const found = args.find(key);
    return found != args.end() && !found->is_null() ? &*found : nullptr;
}

ArgResult<std::string> OperationCall::text(std::string_view key) const
{
    nlohmann::json const* value = find(key);
    if (value == nullptr || !value->is_string()) {
        return std::unexpected(wrong(key, "a text"));
    }
    return value->get<std::string>();
}

ArgResult<std::optional<std::string>> OperationCall::optional_text(std::string_view key) const
{
    if (find(key) == nullptr) {
        return std::optional<std::string>();
    }
    // A value that is present but not a text fails here; it is not taken as absent.
    return TRY(text(key));
}

ArgResult<std::vector<std::string>> OperationCall::texts(std::string_view key) const
{
    nlohmann::json const* value = find(key);
    if (value == nullptr || !value->is_array()) {
        return std::unexpected(wrong(key, "a list of texts"));
    }
    std::vector<std::string> out;
    // One bad element fails the whole list; no partial list is returned.
    for (auto const& item : *value) {
        if (!item.is_string()) {
            return std::unexpected(wrong(key, "a list of texts"));
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

ArgResult<std::int64_t> OperationCall::integer(std::string_view key, std::int64_t lowest, std::int64_t highest) const
{
    nlohmann::json const* value = find(key);
    // The range goes into the error; for monitor_at_point it reads as a whole number from
    // -2147483648 to 2147483647.
    std::string const kind = "a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
    if (value == nullptr || !value->is_number_integer()) {
        return std::unexpected(wrong(key, kind));
    }
    // An unsigned JSON value above the int64 maximum would wrap when read as int64, so it is
    // refused before the conversion; 2^63 fails here instead of turning negative.
    if (value->is_number_unsigned()
        && value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(wrong(key, kind));
    }
    auto const number = value->get<std::int64_t>();
    // Floating values such as 3.0 never reach this point, because the integer check has already
    // refused them.
    if (number < lowest || number > highest) {
        return std::unexpected(wrong(key, kind));
    }
    return number;
}

ArgResult<double> OperationCall::number(std::string_view key) const
{
    nlohmann::json const* value = find(key);
    if (value == nullptr || !value->is_number()) {
        return std::unexpected(wrong(key, "a number"));
    }
    // Integers pass too and are converted to double.
    return value->get<double>();
}

ArgResult<bool> OperationCall::flag(std::string_view key) const
{
    nlohmann::json const* value = find(key);
    if (value == nullptr || !value->is_boolean()) {
        return std::unexpected(wrong(key, "true or false"));
    }
    return value->get<bool>();
}

ArgResult<std::optional<bool>> OperationCall::optional_flag(std::string_view key) const
{
    if (find(key) == nullptr) {
        return std::optional<bool>();
    }
    return TRY(flag(key));
}

ArgResult<std::vector<std::uint8_t>> OperationCall::bytes(std::string_view key) const
{
    nlohmann::json const* value = find(key);
    if (value == nullptr || !value->is_array()) {
        return std::unexpected(wrong(key, "a list of bytes"));
    }
    std::vector<std::uint8_t> out;
    out.reserve(value->size());
    for (auto const& item : *value) {
        // Each item must be a JSON unsigned number no greater than 255; -1, 256 and 1.5 all fail
        // the whole list.
        if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) {
            return std::unexpected(wrong(key, "a list of bytes"));
        }
        out.push_back(item.get<std::uint8_t>());
    }
    return out;
}

ArgResult<ResourceId> OperationCall::resource_id(std::string_view key) const
{
    // Ids start at 1, so 0 is refused along with anything above the id type's maximum.
    auto const id = TRY(integer(key, 1, std::numeric_limits<ResourceId>::max()));
    return static_cast<ResourceId>(id);
}

ArgResult<std::vector<ResourceId>> OperationCall::resource_ids(std::string_view key) const
{
    nlohmann::json const* value = find(key);
    if (value == nullptr || !value->is_array()) {
        return std::unexpected(wrong(key, "a list of ids"));
    }
    std::vector<ResourceId> out;
    for (auto const& item : *value) {
        // The same bounds as resource_id, checked item by item; one 0 or negative id fails the
        // whole list.
        if (!item.is_number_unsigned() || item.get<std::uint64_t>() == 0
            || item.get<std::uint64_t>() > std::numeric_limits<ResourceId>::max()) {
            return std::unexpected(wrong(key, "a list of ids"));
        }
        out.push_back(item.get<ResourceId>());
    }
    return out;
}

ArgResult<std::shared_ptr<host::ProgressChannel>> OperationCall::channel(std::string_view key) const
{
    // Channels come with the call itself, not from args, and a missing one gives the same argument
    // error.
    auto found = call.channel(key);
    if (!found) {
        return std::unexpected(wrong(key, "a channel"));
    }
    return found;
}

ArgResult<HostWindow const*> OperationCall::target_window() const
{
    auto const label = TRY(optional_text("window"));
    // With no window argument, the window the call came from is used; a window argument that is
    // present but not a text fails before any lookup.
    std::string_view const name = label ? std::string_view(*label) : window;
    HostWindow const* found = host.window(name);
    if (found == nullptr) {
        return std::unexpected("There is no window named " + std::string(name));
    }
    return found;
}

} // namespace tavrin::shell
