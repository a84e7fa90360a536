/*
 * Maps a full operation name such as "menus.append" to its entry, then runs that entry against the
 * call's arguments. find_operation splits the name at the first dot, picks the component's table
 * from k_components and searches it by name. run_operation parses the arguments into a JSON object
 * and wraps host, window, arguments and call in an OperationCall. It then answers the call with
 * the serialized result or the error text, unless the operation has already answered the call or
 * taken it over.
 */
#include "shell/components/component_operations.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tavrin::shell {

namespace {

using OperationList = std::span<OperationEntry const> (*)();

// The nine components the page can reach. Each pairs a component name with the function that
// returns that component's table, so find_operation only walks the table of the component that is
// named.
constexpr std::array<std::pair<std::string_view, OperationList>, 9> k_components { {
    { "application", &application_operations },
    { "events", &events_operations },
    { "images", &images_operations },
    { "menus", &menus_operations },
    { "paths", &paths_operations },
    { "resources", &resources_operations },
    { "status_icons", &status_icons_operations },
    { "views", &views_operations },
    { "windows", &windows_operations },
} };

} // namespace

OperationEntry const* find_operation(std::string_view full_name)
{
    // Splits at the first dot, so "menus.append" gives component "menus" and operation "append". A
    // name without a dot matches nothing.
    auto const dot = full_name.find('.');
    if (dot == std::string_view::npos) {
        return nullptr;
    }
    std::string_view const component = full_name.substr(0, dot);
    std::string_view const operation = full_name.substr(dot + 1);
    for (auto const& [name, list] : k_components) {
        if (name == component) {
            auto const operations = list();
            auto const found = std::ranges::find(operations, operation, &OperationEntry::name);
            return found != operations.end() ? &*found : nullptr;
        }
    }
    return nullptr;
}

bool run_operation(ComponentHost& host, std::string_view window, host::CommandCall& call)
{
    OperationEntry const* entry = find_operation(call.name());
    if (entry == nullptr) {
        return false;
    }
    // Parsing with exceptions off yields a discarded value on malformed text, and that value is
    // not an object, so bad JSON ends in the rejection below.
    nlohmann::json const args = nlohmann::json::parse(call.arguments_json(), nullptr, false);
    if (!args.is_object()) {
        call.reject("The arguments of command " + call.name() + " must be one JSON object");
        return true;
    }
    OperationCall operation(host, window, args, call);
    OperationResult result = entry->run(operation);
    if (call.answered()) {
        return true; // the operation took the call and answers it later
    }
    if (result) {
        // Compact output (indent -1); invalid UTF-8 in strings is replaced rather than throwing
        // while the answer is written.
        call.resolve(result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } else {
        call.reject(std::move(result).error());
    }
    return true;
}

} // namespace tavrin::shell
