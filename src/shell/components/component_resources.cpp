// Closing an object the page made (an image, a menu or item, a status
// icon): the shell lets go of it; what it showed goes with it.

#include "shell/components/component_operations.h"

namespace tavrin::shell {

namespace {

OperationResult close(OperationCall& call)
{
    ResourceId const id = TRY(call.resource_id("id"));
    if (!call.host.resources().close(id)) {
        return std::unexpected("There is nothing with the id " + std::to_string(id));
    }
    return nullptr;
}

constexpr OperationEntry k_operations[] = {
    { "close", &close },
};

} // namespace

std::span<OperationEntry const> resources_operations()
{
    return k_operations;
}

} // namespace tavrin::shell
