#pragma once
// One call of a component operation, as the operation sees it: the host,
// the calling window, the arguments and readers for them that fail with a
// text naming the operation and the argument.

#include "base/try.h"
#include "host/command_call.h"
#include "shell/components/component_host.h"

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::shell {

using OperationResult = std::expected<nlohmann::json, std::string>;
template<typename T> using ArgResult = std::expected<T, std::string>;

class OperationCall {
public:
    OperationCall(ComponentHost& on_host, std::string_view from_window, nlohmann::json const& arguments,
        host::CommandCall& bridge_call)
        : host(on_host)
        , window(from_window)
        , args(arguments)
        , call(bridge_call)
    {
    }

    ComponentHost& host;
    std::string_view window; // the calling window's name
    nlohmann::json const& args;
    // The bridge's call: its channels, and the answer slot for an operation
    // that answers later (it moves the call out; what it returns is ignored).
    host::CommandCall& call;

    [[nodiscard]] ArgResult<std::string> text(std::string_view key) const;
    [[nodiscard]] ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
    [[nodiscard]] ArgResult<std::vector<std::string>> texts(std::string_view key) const;
    [[nodiscard]] ArgResult<std::int64_t> integer(
        std::string_view key, std::int64_t lowest, std::int64_t highest) const;
    [[nodiscard]] ArgResult<double> number(std::string_view key) const;
    [[nodiscard]] ArgResult<bool> flag(std::string_view key) const;
    [[nodiscard]] ArgResult<std::optional<bool>> optional_flag(std::string_view key) const;
    [[nodiscard]] ArgResult<std::vector<std::uint8_t>> bytes(std::string_view key) const;
    [[nodiscard]] ArgResult<ResourceId> resource_id(std::string_view key) const;
    [[nodiscard]] ArgResult<std::vector<ResourceId>> resource_ids(std::string_view key) const;
    [[nodiscard]] ArgResult<std::shared_ptr<host::ProgressChannel>> channel(std::string_view key) const;

    // The kept object of kind T under the id in `key`.
    template<typename T>
    [[nodiscard]] ArgResult<std::shared_ptr<T>> resource(std::string_view key, std::string_view kind) const
    {
        ResourceId const id = TRY(resource_id(key));
        auto found = host.resources().find<T>(id);
        if (!found) {
            return std::unexpected("There is no " + std::string(kind) + " with the id " + std::to_string(id));
        }
        return found;
    }

    // The window named by the argument "window", or the calling one.
    [[nodiscard]] ArgResult<HostWindow const*> target_window() const;

    [[nodiscard]] std::string wrong(std::string_view key, std::string_view kind) const;

private:
    [[nodiscard]] nlohmann::json const* find(std::string_view key) const;
};

using Operation = OperationResult (*)(OperationCall& call);

struct OperationEntry {
    std::string_view name;
    Operation run;
};

} // namespace tavrin::shell
